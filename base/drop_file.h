// The drop files of the boards that run the door, each read into the fields
// of CHAIN.TXT: DOOR.SYS (52 lines, or the short form of 31), DOOR32.SYS,
// DORINFO*.DEF, and CHAIN.TXT itself. The format is told by the file's name,
// in any letter case. The door and the installer's check share this reader,
// so both find the same values on the same lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/chain_fields.h"
#include "base/drop_reader.h"
#include "base/integer.h"
#include "base/map_path.h"

enum class DropFormat { Chain, DoorSys, Door32Sys, DorInfo, Unknown };

/// The format of the drop file at path, told by its name in any case:
/// CHAIN.TXT, DOOR.SYS, DOOR32.SYS, or DORINFO followed by anything and .DEF.
inline DropFormat DropFormatOf(std::string_view path) {
  std::string_view n = SplitDosPath(path).Name;
  if (SameIgnoringCase(n, "CHAIN.TXT"))
    return DropFormat::Chain;
  if (SameIgnoringCase(n, "DOOR.SYS"))
    return DropFormat::DoorSys;
  if (SameIgnoringCase(n, "DOOR32.SYS"))
    return DropFormat::Door32Sys;
  if (n.size() >= 11 && SameIgnoringCase(n.substr(0, 7), "DORINFO") &&
      SameIgnoringCase(n.substr(n.size() - 4), ".DEF"))
    return DropFormat::DorInfo;
  return DropFormat::Unknown;
}

/// The format's name as the boards write it.
inline const char *DropFormatName(DropFormat f) {
  switch (f) {
  case DropFormat::Chain:
    return "CHAIN.TXT";
  case DropFormat::DoorSys:
    return "DOOR.SYS";
  case DropFormat::Door32Sys:
    return "DOOR32.SYS";
  case DropFormat::DorInfo:
    return "DORINFO*.DEF";
  case DropFormat::Unknown:
    break;
  }
  return "an unknown drop file";
}

/// DOOR32.SYS line 1: how the board hands over the caller's line.
inline constexpr std::int32_t kCommLocal = 0;
inline constexpr std::int32_t kCommSerial = 1;
inline constexpr std::int32_t kCommTelnet = 2;

struct DropFields {
  ChainFields Chain; // the caller and the call, as CHAIN.TXT's fields
  DropFormat Format = DropFormat::Unknown;
  std::int32_t CommType = 0; // DOOR32.SYS line 1; 0 for the other formats
  std::int32_t Handle = 0;   // DOOR32.SYS line 2: the socket of comm type 2
  std::int32_t Node = 0;     // the board's node, where the format names it
  bool NamesLog = false;     // the format names the sysop log (CHAIN.TXT)
};

/// The board says it hands the door the caller's socket by number: DOOR32.SYS
/// comm type 2 with a handle above 0. A handle of -1 or 0 (as ENiGMA½ writes
/// for a door on standard input and output) names none.
inline bool DropNamesSocket(const DropFields &d) {
  return d.Format == DropFormat::Door32Sys && d.CommType == kCommTelnet && d.Handle > 0;
}

/// The descriptor DOOR32.SYS line 2 names, whatever line 1 says: WWIV 5 for
/// Linux writes 0 (local) on line 1 for every call and the caller's socket on
/// line 2, so a line 2 that names a connected stream socket is the caller's
/// line. -1 when it names none (-1 or 0: standard input and output).
inline std::int32_t DropSocketHandle(const DropFields &d) {
  return d.Format == DropFormat::Door32Sys && d.Handle > 0 ? d.Handle : -1;
}

/// How the bytes on a board's socket are spoken.
enum class SocketSpeech : std::uint8_t {
  Telnet, // the caller's own telnet connection: IAC both ways, CR NUL one Enter
  Raw,    // a board's own pair that did the telnet work already: byte for byte
};

/// Whether a board id (DOOR32.SYS line 4) holds word, in any letter case.
inline bool DropIdNames(std::string_view id, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= id.size(); ++i)
    if (SameIgnoringCase(id.substr(i, word.size()), word))
      return true;
  return false;
}

/// WWIV writes "WWIV" and its version on DOOR32.SYS line 4 ("WWIV 5.9.0"); a
/// board that merely has the word in its name does not start with it so.
inline bool DropIdIsWwiv(std::string_view id) {
  return id.size() > 5 && SameIgnoringCase(id.substr(0, 5), "WWIV ") && id[5] >= '0' &&
         id[5] <= '9';
}

/// Synchronet writes "Synchronet BBS for Linux Version 3.22a" there.
inline bool DropIdIsSynchronet(std::string_view id) { return DropIdNames(id, "Synchronet"); }

/// How the board speaks the socket it hands over, told by DOOR32.SYS line 4:
/// Synchronet's Socket I/O gives the door one end of its own pair with the
/// caller's telnet already undone (and escapes what the door writes itself);
/// every other board hands over the caller's own telnet connection.
inline SocketSpeech DropSocketSpeech(const DropFields &d) {
  return DropIdIsSynchronet(d.Chain.SystemName) ? SocketSpeech::Raw : SocketSpeech::Telnet;
}

/// The node of a DORINFOn.DEF: 1 to 9, 0 for node 10, a letter for 11 and on.
inline std::int32_t DorInfoNode(std::string_view path) {
  std::string_view n = SplitDosPath(path).Name;
  if (n.size() != 12)
    return 0;
  char c = n[7];
  if (c == '0')
    return 10;
  if (c >= '1' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 11;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 11;
  return 0;
}

/// The port of "COM1:", "COM0" or "0": the digits after an optional COM; 0
/// (the board's own keyboard) when there are none.
inline std::int32_t DropComPort(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && static_cast<unsigned char>(t[i]) <= ' ')
    ++i;
  if (t.size() - i >= 3 && SameIgnoringCase(t.substr(i, 3), "COM"))
    i += 3;
  std::int32_t v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && v < 100000)
    v = v * 10 + (t[i++] - '0');
  return v;
}

/// Two halves of a name, as DORINFO*.DEF gives first and last name; a board
/// that writes the same word twice (ENiGMA½ does, for a one-word name) gives it once.
inline std::string DropJoinName(const std::string &first, const std::string &last) {
  if (last.empty() || last == first)
    return first;
  if (first.empty())
    return last;
  return first + " " + last;
}

// The line-by-line formats: each line is one field, read as a text of at
// most kDropLineMax bytes; a number is the line's first word (its first 32
// or 64 characters), by the rules of CHAIN.TXT's numbers, and an empty or
// missing line gives 0 (no value is taken from the line after it).
/// The level of a drop file whose level is too large to hold: no level at
/// all, below every level a sysop could name.
inline constexpr std::int32_t kUnholdableLevel = INT32_MIN;

inline constexpr std::size_t kDropLineMax = 255;
inline constexpr std::size_t kDropLinesMax = 52;

template <class Source> struct DropLines {
  Source &src;
  std::array<std::string, kDropLinesMax + 1> line; // 1-based; empty past the end

  void ReadLines(std::size_t count) {
    DropReader<Source> r{src};
    for (std::size_t k = 1; k <= count; ++k) {
      if (r.Peek() == kDropEof)
        break;
      line[k] = r.Text(kDropLineMax);
    }
  }
  std::string Text(std::size_t k, std::size_t cap) const {
    return line[k].size() > cap ? line[k].substr(0, cap) : line[k];
  }
  std::string Word(std::size_t k, std::size_t max) const {
    const std::string &t = line[k];
    std::size_t i = 0;
    while (i < t.size() && static_cast<unsigned char>(t[i]) <= ' ')
      ++i;
    std::size_t end = i;
    while (end < t.size() && static_cast<unsigned char>(t[end]) > ' ' && end - i < max)
      ++end;
    return t.substr(i, end - i);
  }
  std::int32_t Integer(std::size_t k) {
    std::string w = Word(k, kIntegerMaxChars);
    std::int32_t v = 0;
    if (!w.empty() && !ParseInteger(w, v)) {
      v = 0;
      src.NotANumber(static_cast<int>(k), w);
    }
    return v;
  }
  // A security level: a number too large for 32 bits is a level that
  // opens nothing (as a negative one), not a word that is no number.
  std::int32_t Level(std::size_t k) {
    std::string w = Word(k, kIntegerMaxChars);
    std::string_view digits = w;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
      digits.remove_prefix(1);
    std::int32_t v = 0;
    if (!w.empty() && !ParseInteger(w, v) && AllDigits(digits))
      return kUnholdableLevel;
    return Integer(k);
  }
  double Real(std::size_t k) {
    std::string w = Word(k, kDropRealMaxChars);
    double v = 0;
    if (!w.empty() && !ParseDropReal(w, v)) {
      v = 0;
      src.NotANumber(static_cast<int>(k), w);
    }
    return v;
  }
};

// DOOR32.SYS: 11 lines.
template <class Source> void ReadDoor32Sys(DropLines<Source> &l, DropFields &d) {
  ChainFields &c = d.Chain;
  l.ReadLines(11);
  d.CommType = l.Integer(1);
  d.Handle = l.Integer(2);
  c.Remote = d.CommType != kCommLocal ? 1 : 0;
  c.Rate = l.Text(3, 255);
  c.SystemName = l.Text(4, 255); // the board's id: its name or its software's
  c.UserNumber = l.Integer(5);
  c.RealName = l.Text(6, 20);
  c.UserAlias = l.Text(7, 30);
  c.SecLevel = l.Level(8);
  // The format has minutes; WWIV writes seconds (60 times its minutes).
  c.SecondsLeft = l.Real(9) * (DropIdIsWwiv(c.SystemName) ? 1 : 60);
  c.Ansi = l.Integer(10) >= 1 ? 1 : 0; // ANSI, Avatar, RIP, "max graphics"
  d.Node = l.Integer(11);
}

// DOOR.SYS: 52 lines, or 31 in the short form (which ends after line 31).
template <class Source> void ReadDoorSys(DropLines<Source> &l, DropFields &d) {
  ChainFields &c = d.Chain;
  l.ReadLines(52);
  c.ComPort = DropComPort(l.line[1]);
  c.Remote = c.ComPort != 0 ? 1 : 0; // COM0: is the board's own keyboard
  c.Rate = l.Text(2, 255);
  d.Node = l.Integer(4);
  c.RealName = l.Text(10, 20);
  c.SecLevel = l.Level(15);
  c.LastOn = l.Text(17, 10);
  c.SecondsLeft = l.Real(18);
  std::string g = l.Word(20, 3);
  c.Ansi = SameIgnoringCase(g.substr(0, 2), "GR") || SameIgnoringCase(g, "RIP") ? 1 : 0;
  c.ScreenLines = l.Integer(21);
  c.UserNumber = l.Integer(26);
  c.Uploads = l.Integer(28);
  c.Downloads = l.Integer(29);
  c.SysopName = l.Text(35, 255);
  // Boards without aliases leave line 36 empty; the short form has none.
  c.UserAlias = l.line[36].empty() ? l.Text(10, 30) : l.Text(36, 30);
  c.UploadK = l.Integer(48);
  c.DownloadK = l.Integer(49);
}

// DORINFO*.DEF: 13 lines.
template <class Source>
void ReadDorInfo(DropLines<Source> &l, DropFields &d, std::string_view path) {
  ChainFields &c = d.Chain;
  l.ReadLines(13);
  c.SystemName = l.Text(1, 255);
  std::string sysop = DropJoinName(l.line[2], l.line[3]);
  c.SysopName = sysop.substr(0, std::min<std::size_t>(sysop.size(), 255));
  c.ComPort = DropComPort(l.line[4]);
  c.Remote = c.ComPort != 0 ? 1 : 0;
  c.Rate = l.Text(5, 255);
  std::string name = DropJoinName(l.line[7], l.line[8]);
  c.UserAlias = name.substr(0, std::min<std::size_t>(name.size(), 30));
  c.RealName = name.substr(0, std::min<std::size_t>(name.size(), 20));
  c.Ansi = l.Integer(10) >= 1 ? 1 : 0; // ANSI or Avatar
  c.SecLevel = l.Level(11);
  c.SecondsLeft = l.Real(12) * 60;
  d.Node = DorInfoNode(path);
}

/// Reads the drop file at path from src in the format its name gives (the
/// format must be known), a Source as drop_reader.h describes it. Each
/// field is stored into d as it is converted.
template <class Source> void ReadDropFields(Source &src, std::string_view path, DropFields &d) {
  d = DropFields{};
  d.Format = DropFormatOf(path);
  if (d.Format == DropFormat::Chain) {
    d.NamesLog = true;
    ReadChainFields(src, d.Chain);
    return;
  }
  DropLines<Source> l{src, {}};
  if (d.Format == DropFormat::Door32Sys)
    ReadDoor32Sys(l, d);
  else if (d.Format == DropFormat::DoorSys)
    ReadDoorSys(l, d);
  else if (d.Format == DropFormat::DorInfo)
    ReadDorInfo(l, d, path);
}
