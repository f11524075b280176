// The door's options: their table and their checks, shared by the door and
// by bravinst --check, which takes them with their meaning in the door.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/command_line.h"
#include "base/drop_file.h"
#include "base/parse_result.h"

/// The character set of the caller's line (the files stay code page 437).
enum class WireCharset : std::uint8_t {
  Cp437, // the bytes as they are: a DOS terminal, or a board that converts them
  Utf8,  // UTF-8 both ways
  Auto,  // UTF-8 when the caller's ANSI terminal says it takes it
};

/// Minutes a caller may send nothing before the door takes the caller as
/// gone: longer than anyone reads a screen or thinks at a prompt.
constexpr std::int32_t kDefaultIdleLimit = 10;
/// The longest idle limit the door takes: a week.
constexpr std::int32_t kMaxIdleLimit = 7 * 24 * 60;

/// What the door's options set; the start values are the door's without them.
struct DoorOptionsRec {
  WireCharset Charset = WireCharset::Cp437; // --charset: what goes out, and the keys
  /// --keys: the keys alone; Auto takes a whole UTF-8 sequence as its letter
  /// and any other byte as code page 437; unset: as Charset.
  std::optional<WireCharset> Keys;
  std::string DropFile; // --dropfile PATH: the board's drop file, read in place of CHAIN.TXT
  std::optional<std::string> BoardName; // --board NAME: the board's name on the screens
  std::optional<std::string> SysopName; // --sysop NAME: the sysop's name
  std::optional<std::string> LogPath;   // --log FILE: the sysop log, at most 80 bytes
  std::int32_t SysopModeLevel = 254;    // --sysop-mode-level N: sysop mode from this level on
  bool SysopModeLevelGiven = false;     // the option was given
  std::optional<SocketSpeech> Socket;   // --socket: how the board's socket is spoken; unset:
                                        // as the board that wrote DOOR32.SYS speaks it
  bool PauseAtEnd = false;              // --pause-at-end: a pause after the last screen
  /// --idle-limit MINUTES: a caller silent this long is gone; 0: never.
  std::int32_t IdleLimit = kDefaultIdleLimit;
};

/// Whether a caller of security level level gets sysop mode. Without
/// --sysop-mode-level it is the DOS door's test on its 8-bit level: 254 or
/// 255, so a level of a board whose levels go beyond 255 (510, 65534) opens
/// nothing; with it, every level from N on. A negative level (or one too
/// large for the drop file to hold) never does.
inline bool OpensSysopMode(const DoorOptionsRec &o, std::int32_t level) {
  if (level < 0 || level < o.SysopModeLevel)
    return false;
  return o.SysopModeLevelGiven || level <= 255;
}

/// The ids of the door's options in its table.
enum DoorOptionId : int {
  kDoorDropFile = 1,
  kDoorBoard,
  kDoorSysop,
  kDoorLog,
  kDoorSysopModeLevel,
  kDoorCharset,
  kDoorKeys,
  kDoorSocket,
  kDoorPauseAtEnd,
  kDoorIdleLimit,
  kDoorHelp,
  kDoorVersion,
};

/// Every option of the door, in the order of its help.
std::span<const OptionSpec> DoorOptionTable();

/// Sets the option id of the door's table to value in out, checked as the
/// door checks it; --help and --version set nothing.
ParseResult TakeDoorOption(int id, const std::string &value, DoorOptionsRec &out);
