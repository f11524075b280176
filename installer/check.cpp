#include "installer/check.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/chain_fields.h"
#include "base/config_rec.h"
#include "base/drop_file.h"
#include "base/map_path.h"
#include "base/open_file.h"
#include "installer/console.h"

namespace {

int Faults = 0;   // checks whose failure makes a call fail
int Warnings = 0; // checks whose failure the door lives with

void Report(std::string_view tag, const std::string &text) {
  std::string line(tag);
  line.resize(6, ' ');
  line += text;
  line += '\n';
  Write(line);
}
void Ok(const std::string &text) { Report("ok", text); }
void Warn(const std::string &text) {
  ++Warnings;
  Report("warn", text);
}
void Fault(const std::string &text) {
  ++Faults;
  Report("FAIL", text);
}
void Skip(const std::string &text) { Report("skip", text); }

std::string Reason(int err) { return std::strerror(err); }

std::string UserName(uid_t uid) {
  if (const passwd *pw = getpwuid(uid))
    return pw->pw_name;
  return "uid " + std::to_string(uid);
}

std::string OwnerAndMode(const struct stat &st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owned by " + UserName(st.st_uid) + ", mode " + mode;
}

// Why the last OpenAsDoor failed, and whether the file was refused (a file
// that the system would have opened but the door does not take).
std::string WhyNot;
bool Refused = false;
int OpenErr = 0;

// Opens a file by the door's own rule (OpenNamedFile: without waiting, only a
// regular file, a symbolic link only when it belongs to this user or to
// root), so the check finds what a call finds. -1 when it cannot be used,
// with OpenErr, WhyNot and Refused set; the failure goes to the system log
// as the door's would.
int OpenAsDoor(const std::string &path, OpenFor how, IfMissing missing = IfMissing::Report) {
  int fd = -1;
  std::string refusal;
  FileStatus st = OpenNamedFile(path, how, fd, missing, &refusal);
  if (st.Ok())
    return fd;
  OpenErr = st.Errno();
  Refused = !refusal.empty();
  WhyNot = Refused ? refusal : OpenErr == EISDIR ? "a directory, not a file" : Reason(OpenErr);
  return -1;
}

// The owner and mode of a file this user may not open, for the report.
std::string DeniedNote(const std::string &path) {
  struct stat st;
  if (OpenErr == EACCES && !Refused && stat(path.c_str(), &st) == 0)
    return " (" + OwnerAndMode(st) + ")";
  return {};
}

// The components of a path, with backslashes as slashes and empty ones dropped.
std::vector<std::string> Components(std::string p) {
  for (char &c : p)
    if (c == '\\')
      c = '/';
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= p.size()) {
    std::size_t slash = p.find('/', at);
    if (slash == std::string::npos)
      slash = p.size();
    if (slash > at)
      out.push_back(p.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// Names a directory that exists only in another letter case than typed: the
// door finds it the same way, but a tool that does not would miss it.
void CaseNote(std::string_view what, const std::string &typed, const std::string &mapped_dir) {
  std::vector<std::string> t = Components(typed);
  if (!t.empty() && t[0].size() == 2 && t[0][1] == ':')
    t.erase(t.begin()); // the drive letter
  else if (!t.empty() && t[0].size() > 2 && t[0][1] == ':')
    t[0] = t[0].substr(2);
  std::vector<std::string> m = Components(mapped_dir);
  if (t.size() > m.size())
    return;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const std::string &mine = m[m.size() - t.size() + k];
    if (t[k] != mine && t[k] != "." && t[k] != "..") {
      Warn(std::string(what) + " " + typed + ": on disk the directory is " + mapped_dir +
           " (letter case differs; the door finds it, other programs may not)");
      return;
    }
  }
}

// The directory the door uses for files named inside the typed directory.
std::string DoorDir(const std::string &typed, const char *name) {
  return DirName(MapPath(typed + "\\" + name, ProcessEnv));
}

// The drop file's bytes for the shared reader; failures are kept to report.
struct CheckSource {
  int Fd;
  unsigned char Buf[512];
  std::size_t Pos = 0, Len = 0;
  bool AtEnd = false;
  int Err = 0;     // a read failed with this reason
  int BadLine = 0; // the first line that holds no number where one belongs

  FileStatus GetByte(int &b) {
    b = kChainEof;
    if (AtEnd)
      return {};
    if (Pos == Len) {
      ssize_t n;
      do {
        n = read(Fd, Buf, sizeof Buf);
      } while (n < 0 && errno == EINTR);
      if (n < 0)
        return FileStatus::Os(errno);
      if (n == 0) {
        AtEnd = true;
        return {};
      }
      Pos = 0;
      Len = static_cast<std::size_t>(n);
    }
    unsigned char c = Buf[Pos++];
    if (c == 26) { // Ctrl-Z ends a DOS text file
      AtEnd = true;
      return {};
    }
    b = c;
    return {};
  }
  void ReadFailed(FileStatus st) { Err = st.Errno(); }
  void NotANumber(int line, const std::string &) {
    if (BadLine == 0)
      BadLine = line;
  }
};

// The configuration as the door reads it; false when the door would stop.
bool CheckConfig(const std::string &dir, ConfigRec &config) {
  const std::string path = MapPath(dir + "\\BRAVIK.QNC", ProcessEnv);
  int fd = OpenAsDoor(path, OpenFor::Reading);
  if (fd < 0) {
    Fault("configuration " + path + ": " + WhyNot + DeniedNote(path) +
          "; the door says \"Error: Cannot Find BRAVIK.QNC\"");
    return false;
  }
  ConfigBytes bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got < bytes.size()) {
    Fault("configuration " + path + ": holds " + std::to_string(got) +
          " bytes, fewer than 774; the door says \"Error #2: I cannot find BRAVIK.QNC\"");
    return false;
  }
  config = DecodeConfig(bytes.data());
  Ok("configuration " + path + ": readable, 774 bytes");
  CaseNote("configuration directory", dir, DirName(path));
  return true;
}

void CheckLevels(const ConfigRec &c) {
  std::string text = "levels: sysop " + std::to_string(c.SysopLevel) + ", co-sysop " +
                     std::to_string(c.CoSysopLevel);
  auto off = [](int level) { return level < 0 || level > 255; };
  if (off(c.SysopLevel) || off(c.CoSysopLevel))
    Warn(text + "; a caller's level is 0 to 255, so the welcome screen never names a level "
                "outside it");
  else
    Ok(text + " (sysop mode is for every caller with level 254 or more)");
}

// The drop file, the configuration's CHAIN.TXT or the one named by
// --dropfile, read as the door reads it; false when the door would stop on it.
bool CheckDropFile(const ConfigRec &c, const std::string &named, DropFields &fields) {
  const std::string bbs = c.BbsPath.Str();
  const std::string typed = named.empty() ? bbs + "\\CHAIN.TXT" : named;
  const std::string path = MapPath(typed, ProcessEnv);
  if (DropFormatOf(typed) == DropFormat::Unknown) {
    Fault("drop file " + path +
          ": no drop file the door knows by its name (CHAIN.TXT, DOOR.SYS, DOOR32.SYS, "
          "DORINFO*.DEF); the door says \"Parameter file not found.\"");
    return false;
  }
  int fd = OpenAsDoor(path, OpenFor::Reading);
  if (fd < 0) {
    std::string text = "drop file " + path + ": " + WhyNot;
    if (OpenErr == ENOENT) {
      struct stat st;
      const std::string dir = DirName(path);
      if (stat(dir.c_str(), &st) != 0)
        text += " (no directory " + dir + ")";
      else
        text += named.empty() ? " (WWIV 5 and Mystic write it only during a call)"
                              : " (boards write it only during a call)";
    }
    Fault(text + "; the door says \"Parameter file not found.\"");
    return false;
  }
  CheckSource src{fd, {}};
  ReadDropFields(src, typed, fields);
  close(fd);
  if (src.Err != 0) {
    Fault("drop file " + path + ": " + Reason(src.Err));
    return false;
  }
  if (src.BadLine != 0) {
    Fault("drop file " + path + ": line " + std::to_string(src.BadLine) +
          " holds no number where the door needs one (a caller gets Runtime error 106)");
    return false;
  }
  std::string how = "readable, every number where the door needs one";
  if (fields.Format != DropFormat::Chain)
    how = std::string("a ") + DropFormatName(fields.Format) + ", " + how;
  if (DropNamesSocket(fields))
    how += "; the caller's line is the board's socket " + std::to_string(fields.Handle) +
           ", which only a call has";
  Ok("drop file " + path + ": " + how);
  if (named.empty())
    CaseNote("board directory", bbs, DirName(path));
  return true;
}

// The highest level a board gives, told by the board's id on DOOR32.SYS
// line 4 (the other formats name no board software): 0 when the board is not
// known. Synchronet's levels stop at 99; ENiGMA gives its sysops 100, writes
// its board's name there, and is the board that says telnet with socket -1.
int BoardTopLevel(const DropFields &f, std::string &board) {
  auto names = [&](std::string_view word) {
    const std::string &id = f.Chain.SystemName;
    for (std::size_t i = 0; i + word.size() <= id.size(); ++i)
      if (DropSameLetters(std::string_view(id).substr(i, word.size()), word))
        return true;
    return false;
  };
  const bool door32 = f.Format == DropFormat::Door32Sys;
  if (door32 && names("Synchronet")) {
    board = "Synchronet";
    return 99;
  }
  if ((door32 && names("ENiGMA")) || (door32 && f.CommType == kCommTelnet && f.Handle == -1)) {
    board = "ENiGMA";
    return 100;
  }
  return 0;
}

// Levels the board never gives: the access line never names them.
void CheckBoardLevels(const ConfigRec &c, const DropFields &f) {
  std::string board;
  const int top = BoardTopLevel(f, board);
  if (top == 0 || (c.SysopLevel <= top && c.CoSysopLevel <= top))
    return;
  const std::string hint = top == 99 ? "--sysop-level 99 --cosysop-level 90, and give the door "
                                       "--sysop-mode-level 90"
                                     : "--sysop-level 100 --cosysop-level 100, and give the door "
                                       "--sysop-mode-level 100";
  Warn("levels: the drop file is " + board + "'s, whose levels stop at " + std::to_string(top) +
       ", so the welcome screen never names a level above it; write the configuration with " +
       hint);
}

void CheckRecordFile(const std::string &gfiles, const char *name, std::size_t size,
                     const char *absent) {
  const std::string path = MapPath(gfiles + "\\" + name, ProcessEnv);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    Ok(std::string(name) + " " + path + ": " + absent);
    return;
  }
  int fd = OpenAsDoor(path, OpenFor::Update, IfMissing::Quiet);
  if (fd < 0) {
    Fault(std::string(name) + " " + path + ": " + WhyNot + DeniedNote(path) +
          "; the door must read and replace it (a caller gets a run-time error)");
    return;
  }
  fstat(fd, &st);
  close(fd);
  if (static_cast<std::size_t>(st.st_size) < size) {
    Fault(std::string(name) + " " + path + ": holds " + std::to_string(st.st_size) +
          " bytes, fewer than its record of " + std::to_string(size) +
          " (a caller gets Runtime error 100)");
    return;
  }
  Ok(std::string(name) + " " + path + ": readable and writable");
}

void CheckGFiles(const ConfigRec &c) {
  const std::string gfiles = c.GFilesPath.Str();
  const std::string dir = DoorDir(gfiles, "Message.QND");
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    Fault("GFILES " + dir + ": " + Reason(errno) +
          " (a caller gets Runtime error 002 after the welcome screen)");
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    Fault("GFILES " + dir + ": not a directory");
    return;
  }
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const int e = errno;
    Fault("GFILES " + dir + ": this user may not make files in it: " + Reason(e) + " (" +
          OwnerAndMode(st) + "); saving a message or news fails");
    return;
  }
  Ok("GFILES " + dir + ": a directory this user may make files in");
  CaseNote("GFILES", gfiles, dir);
  CheckRecordFile(gfiles, "Message.QND", 1282, "not there yet; the door makes it");
  CheckRecordFile(gfiles, "NEWS.QND", 3851, "not there yet (no news); sysop mode writes it");
}

void CheckSysopLog(const DropFields &d) {
  if (!d.NamesLog) {
    Warn(std::string("sysop log: a ") + DropFormatName(d.Format) +
         " names none, so nothing is logged unless the door is given --log FILE");
    return;
  }
  const ChainFields &f = d.Chain;
  const std::string first = ChainSysopLogPath(f);
  if (first.empty()) {
    Warn("sysop log: the drop file names none (lines 17 and 19 are empty), so nothing is logged");
    return;
  }
  std::string path = MapPath(first, ProcessEnv);
  // Appended to where this user may only write, as the door does; a missing
  // log is no failure of a call.
  int fd = OpenAsDoor(path, OpenFor::Append, IfMissing::Quiet);
  const std::string alt = ChainSysopLogAltPath(f);
  if (fd < 0 && OpenErr == ENOENT && !alt.empty()) {
    path = MapPath(alt, ProcessEnv);
    fd = OpenAsDoor(path, OpenFor::Append, IfMissing::Quiet);
  }
  if (fd < 0) {
    std::string text = "sysop log " + path + " (CHAIN.TXT lines 17 and 19): " + WhyNot;
    if (OpenErr == ENOENT)
      text += "; the door never creates it, so nothing is logged";
    else
      text += "; nothing is logged";
    Warn(text);
    return;
  }
  close(fd);
  Ok("sysop log " + path + ": this user may append to it");
}

} // namespace

int RunCheck(const std::string &dir, const std::string &dropfile) {
  Faults = Warnings = 0;
  Write("Checking " + MapPath(dir + "\\BRAVIK.QNC", ProcessEnv) + " as user " +
        UserName(geteuid()) + "\n");
  ConfigRec config;
  if (CheckConfig(dir, config)) {
    CheckLevels(config);
    DropFields fields;
    bool chain = CheckDropFile(config, dropfile, fields);
    if (chain)
      CheckBoardLevels(config, fields);
    CheckGFiles(config);
    if (chain)
      CheckSysopLog(fields);
    else
      Skip("sysop log: named by the drop file, which could not be read");
  } else {
    Skip("drop file, GFILES, sysop log: named by the configuration, which could not be read");
  }
  std::string verdict;
  if (Faults > 0)
    verdict = "Verdict: a call would fail (" + std::to_string(Faults) +
              (Faults == 1 ? " fault" : " faults") + ").\n";
  else if (Warnings > 0)
    verdict = "Verdict: a call would work (" + std::to_string(Warnings) +
              (Warnings == 1 ? " warning" : " warnings") + ").\n";
  else
    verdict = "Verdict: a call would work.\n";
  Write(verdict);
  return Faults > 0 ? 1 : 0;
}
