// The configuration record BRAVIK.QNC, shared by the door, which reads it, and
// the installer, which writes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/shortstr.h"

/// The configuration's DOS path in dir, the directory the door is given.
inline std::string ConfigFileIn(std::string_view dir) { return std::string(dir) + "\\BRAVIK.QNC"; }

constexpr std::size_t kConfigRecSize = 774;
constexpr std::size_t kConfigGFilesOfs = 0;
constexpr std::size_t kConfigDataOfs = 256;
constexpr std::size_t kConfigBbsOfs = 512;
constexpr std::size_t kConfigReservedOfs = 768;
constexpr std::size_t kConfigSysopOfs = 770;
constexpr std::size_t kConfigCoSysopOfs = 772;
static_assert(kConfigCoSysopOfs + 2 == kConfigRecSize);

struct ConfigRec {
  Str255 GFilesPath;             // GFILES directory: message and news files
  Str255 DataPath;               // the board's DATA directory, kept but unused
  Str255 BbsPath;                // the board's main directory: CHAIN.TXT
  std::uint16_t Reserved = 0;    // never set, written as 0
  std::int16_t SysopLevel = 0;   // named on the welcome screen's access line
  std::int16_t CoSysopLevel = 0; // likewise
};

using ConfigBytes = std::array<std::uint8_t, kConfigRecSize>;

inline ConfigRec DecodeConfig(const std::uint8_t *p) {
  ConfigRec c;
  c.GFilesPath.Load(p + kConfigGFilesOfs);
  c.DataPath.Load(p + kConfigDataOfs);
  c.BbsPath.Load(p + kConfigBbsOfs);
  c.Reserved = GetWord16LE(p + kConfigReservedOfs);
  c.SysopLevel = GetInt16LE(p + kConfigSysopOfs);
  c.CoSysopLevel = GetInt16LE(p + kConfigCoSysopOfs);
  return c;
}

/// Every byte that no field covers is 0.
inline ConfigBytes EncodeConfig(const ConfigRec &c) {
  ConfigBytes b{};
  c.GFilesPath.Store(b.data() + kConfigGFilesOfs);
  c.DataPath.Store(b.data() + kConfigDataOfs);
  c.BbsPath.Store(b.data() + kConfigBbsOfs);
  PutWord16LE(b.data() + kConfigReservedOfs, c.Reserved);
  PutWord16LE(b.data() + kConfigSysopOfs, static_cast<std::uint16_t>(c.SysopLevel));
  PutWord16LE(b.data() + kConfigCoSysopOfs, static_cast<std::uint16_t>(c.CoSysopLevel));
  return b;
}
