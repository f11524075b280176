// The board's drop file CHAIN.TXT read field by field, as the door reads it,
// so that the door and the installer's check find the same values on the
// same lines. The file is read the way a DOS text file is read: a line ends
// at CR LF, CR alone or LF alone, and Ctrl-Z ends the file.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/file_status.h"
#include "base/integer.h"

/// What Source::GetByte gives at the end of the file (or at Ctrl-Z).
inline constexpr int kChainEof = -1;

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

/// The most characters a real of the drop file may have.
inline constexpr std::size_t kChainRealMaxChars = 64;

/// A number word as the drop file writes a real: sign, digits with at most
/// one point, an optional exponent; at most kChainRealMaxChars characters, and
/// a value that a double holds: one too large for it (1e400) is no number the
/// door can keep, as an integer beyond its range is not. A value too small for
/// a double reads as 0 or the nearest it holds.
[[nodiscard]] inline bool ParseChainReal(std::string_view w, double &out) {
  if (w.size() > kChainRealMaxChars)
    return false;
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-'))
    ++i;
  std::size_t digits = 0;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9')
    ++i, ++digits;
  if (i < w.size() && w[i] == '.') {
    ++i;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9')
      ++i, ++digits;
  }
  if (digits == 0)
    return false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-'))
      ++i;
    std::size_t exp_digits = 0;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9')
      ++i, ++exp_digits;
    if (exp_digits == 0)
      return false;
  }
  if (i != w.size())
    return false;
  const double v = std::strtod(std::string(w).c_str(), nullptr);
  if (std::isinf(v))
    return false;
  out = v;
  return true;
}

/// The drop file read value by value, by the reading rules of CHAIN.TXT: each
/// read takes one value and passes over the rest of its line. Source is as
/// ReadChainFields below describes it.
template <class Source> struct ChainReader {
  Source &src;
  int line = 1; // of the byte Peek gives
  int next = 0;
  bool have = false;
  bool failed = false;

  int Peek() {
    if (!have) {
      next = kChainEof;
      if (!failed) {
        if (FileStatus st = src.GetByte(next); st.Failed()) {
          failed = true;
          next = kChainEof;
          src.ReadFailed(st);
        }
      }
      have = true;
    }
    return next;
  }
  int Get() {
    int b = Peek();
    have = false;
    if (b == '\n' || (b == '\r' && Peek() != '\n'))
      ++line;
    return b;
  }
  bool AtLineEnd() {
    int b = Peek();
    return b == kChainEof || b == '\r' || b == '\n';
  }
  // Passes over the rest of the line and its line end.
  void SkipLine() {
    while (!AtLineEnd())
      Get();
    if (Get() == '\r' && Peek() == '\n')
      Get();
  }
  // The line's text up to its end, of which only the first cap bytes are kept.
  std::string Text(std::size_t cap) {
    std::string s;
    while (!AtLineEnd()) {
      int b = Get();
      if (s.size() < cap)
        s.push_back(static_cast<char>(b));
    }
    SkipLine();
    return s;
  }
  // The next word after blanks, control characters and line ends; empty at
  // the end of the file. Only its first max characters are kept.
  std::string Word(std::size_t max) {
    while (Peek() != kChainEof && Peek() <= ' ')
      Get();
    std::string w;
    while (Peek() != kChainEof && Peek() > ' ' && w.size() < max)
      w.push_back(static_cast<char>(Get()));
    return w;
  }
  // A number is the first kIntegerMaxChars (or kChainRealMaxChars)
  // characters of its word; the rest of a longer word goes with the rest
  // of the line, as DOS's own number reading passes it over.
  std::int32_t Integer() {
    std::string w = Word(kIntegerMaxChars);
    std::int32_t v = 0;
    if (!w.empty() && !ParseInteger(w, v)) {
      v = 0;
      src.NotANumber(line, w);
    }
    SkipLine();
    return v;
  }
  double Real() {
    std::string w = Word(kChainRealMaxChars);
    double v = 0;
    if (!w.empty() && !ParseChainReal(w, v)) {
      v = 0;
      src.NotANumber(line, w);
    }
    SkipLine();
    return v;
  }
  std::uint8_t Char() {
    int b = Get();
    if (b == kChainEof)
      return 26;
    // An empty line gives its own line end, and the passing over then runs
    // on to the end of the next line.
    if (b == '\r' && Peek() == '\n')
      Get();
    SkipLine();
    return static_cast<std::uint8_t>(b);
  }
};

/// Reads the drop file from src. Source gives
///   FileStatus GetByte(int &b)     the next byte, or kChainEof at the end;
///   void ReadFailed(FileStatus st) a read failed (GetByte gives the end after it);
///   void NotANumber(int line, const std::string &word)
///                                  the word on that line of the file (lines
///                                  counted as the line ends come) is no number
///                                  where one belongs, or one out of range.
/// Each field is stored into c as soon as it is read, so a source whose
/// failures end the program finds in c everything read before; one that goes
/// on gets zero for every number that follows a failed read.
template <class Source> void ReadChainFields(Source &src, ChainFields &c) {
  ChainReader<Source> r{src};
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
