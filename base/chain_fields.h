// The board's drop file CHAIN.TXT read field by field, as the door reads it,
// so that the door and the installer's check find the same values on the
// same lines.
#pragma once

#include <cstdint>
#include <string>

#include "base/drop_reader.h"

/// The 29 fields, in the order of their lines; texts keep only the bytes the
/// door keeps of them.
struct ChainFields {
  std::int32_t UserNumber = 0;                                         // line 1
  std::string UserAlias;                                               // line 2, 30 bytes
  std::string RealName;                                                // line 3, 20 bytes
  std::string CallSign;                                                // line 4, 6 bytes
  std::int32_t UserAge = 0;                                            // line 5
  std::uint8_t UserSex = 0;                                            // line 6: its first byte
  double Gold = 0;                                                     // line 7
  std::string LastOn;                                                  // line 8, 10 bytes
  std::int32_t ScreenWidth = 0, ScreenLines = 0, SecLevel = 0;         // lines 9 to 11
  std::int32_t CoSysop = 0, Sysop = 0, Ansi = 0, Remote = 0;           // lines 12 to 15
  double SecondsLeft = 0;                                              // line 16
  std::string GFilesDir;                                               // line 17, 80 bytes
  std::string DataDir;                                                 // line 18, 80 bytes
  std::string LogName;                                                 // line 19, 255 bytes
  std::string Rate;                                                    // line 20, 255 bytes
  std::int32_t ComPort = 0;                                            // line 21
  std::string SystemName;                                              // line 22, 255 bytes
  std::string SysopName;                                               // line 23, 255 bytes
  double LogonTime = 0, TimeOn = 0;                                    // lines 24 and 25
  std::int32_t UploadK = 0, Uploads = 0, DownloadK = 0, Downloads = 0; // lines 26 to 29
};

/// Reads the drop file CHAIN.TXT from src, a Source as drop_reader.h
/// describes it. Each field is stored into c as soon as it is read, so a source whose
/// failures end the program finds in c everything read before; one that goes
/// on gets zero for every number that follows a failed read.
template <class Source> void ReadChainFields(Source &src, ChainFields &c) {
  DropReader<Source> r{src};
  c = ChainFields{};
  c.UserNumber = r.Integer();
  c.UserAlias = r.Text(30);
  c.RealName = r.Text(20);
  c.CallSign = r.Text(6);
  c.UserAge = r.Integer();
  c.UserSex = r.Char();
  c.Gold = r.Real();
  c.LastOn = r.Text(10);
  c.ScreenWidth = r.Integer();
  c.ScreenLines = r.Integer();
  c.SecLevel = r.Integer();
  c.CoSysop = r.Integer();
  c.Sysop = r.Integer();
  c.Ansi = r.Integer();
  c.Remote = r.Integer();
  c.SecondsLeft = r.Real();
  c.GFilesDir = r.Text(80);
  c.DataDir = r.Text(80);
  c.LogName = r.Text(255);
  c.Rate = r.Text(255);
  c.ComPort = r.Integer();
  c.SystemName = r.Text(255);
  c.SysopName = r.Text(255);
  c.LogonTime = r.Real();
  c.TimeOn = r.Real();
  c.UploadK = r.Integer();
  c.Uploads = r.Integer();
  c.DownloadK = r.Integer();
  c.Downloads = r.Integer();
}

/// The sysop log the door appends to: the GFILES directory of line 17 and the
/// name of line 19 joined without a separator, kept to 80 bytes.
inline std::string ChainSysopLogPath(const ChainFields &c) {
  std::string p = c.GFilesDir + c.LogName;
  if (p.size() > 80)
    p.resize(80);
  return p;
}

/// Where the door looks for the log when the first place names no file: a
/// board that writes its GFILES directory without the trailing slash gets one
/// put in. Empty when line 17 is empty or already ends in a slash.
inline std::string ChainSysopLogAltPath(const ChainFields &c) {
  const std::string &dir = c.GFilesDir;
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\')
    return {};
  std::string p = dir + "/" + c.LogName;
  if (p.size() > 255)
    p.resize(255);
  return p;
}
