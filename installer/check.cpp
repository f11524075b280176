#include "installer/check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/board_files.h"
#include "base/board_records.h"
#include "base/chain_fields.h"
#include "base/config_rec.h"
#include "base/dos_text.h"
#include "base/drop_file.h"
#include "base/map_path.h"
#include "base/open_file.h"
#include "installer/boards.h"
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
// About where the check runs, not about the board: no part of the verdict.
void Note(const std::string &text) { Report("note", text); }

// The user the check runs as, when root handed it over to the board's user.
std::string CheckedAs;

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

// The board's files as the door finds them: the same search ignoring case,
// the same checks of what is opened, the same log lines.
BoardFiles Files(ProcessEnv);

// The first directory on the way to path that this user may not search, or
// "" when there is none.
std::string UnsearchableDir(const std::string &path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES)
      return dir;
  }
  return {};
}

// Why path cannot be reached when a directory on the way may not be
// searched: that directory, with its owner and mode; "" otherwise.
std::string DirectoryDenied(const std::string &path, int err) {
  struct stat st;
  const std::string dir = err == EACCES ? UnsearchableDir(path) : std::string();
  if (dir.empty() || stat(dir.c_str(), &st) != 0)
    return {};
  return Reason(err) + ": the directory " + dir + " may not be searched" +
         (CheckedAs.empty() ? "" : " by user " + CheckedAs) + " (" + OwnerAndMode(st) + ")";
}

// Why a file cannot be used, as the report says it.
std::string WhyNot(const NamedFile &f) {
  if (!f.Refusal.empty())
    return f.Refusal;
  if (std::string dir = DirectoryDenied(f.Path, f.Status.Errno()); !dir.empty())
    return dir;
  return f.Status.Errno() == EISDIR ? "a directory, not a file" : Reason(f.Status.Errno());
}

// The owner and mode of a file this user may not open, for the report.
std::string DeniedNote(const NamedFile &f) {
  struct stat st;
  if (f.Status.Errno() == EACCES && f.Refusal.empty() && UnsearchableDir(f.Path).empty() &&
      stat(f.Path.c_str(), &st) == 0)
    return (CheckedAs.empty() ? "" : " for user " + CheckedAs) + " (" + OwnerAndMode(st) + ")";
  return {};
}

// Names a directory that exists only in another letter case than typed: the
// door finds it the same way, but a tool that does not would miss it.
void CaseNote(std::string_view what, const std::string &typed, const std::string &mapped_dir) {
  std::vector<std::string> t = DosPathComponents(typed);
  if (!t.empty() && t[0].size() == 2 && t[0][1] == ':')
    t.erase(t.begin()); // the drive letter
  else if (!t.empty() && t[0].size() > 2 && t[0][1] == ':')
    t[0] = t[0].substr(2);
  std::vector<std::string> m = DosPathComponents(mapped_dir);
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
  return DirName(Files.HostPath(typed + "\\" + name));
}

// The drop file's bytes for the shared reader; failures are kept to report.
struct CheckSource {
  int Fd;
  DosTextReader In;
  int Err = 0;     // a read failed with this reason
  int BadLine = 0; // the first line that holds no number where one belongs

  FileStatus GetByte(int &b) { return In.Next(Fd, b); }
  void ReadFailed(FileStatus st) { Err = st.Errno(); }
  void NotANumber(int line, const std::string &) {
    if (BadLine == 0)
      BadLine = line;
  }
};

// The configuration as the door reads it; false when the door would stop.
bool CheckConfig(const std::string &dir, ConfigRec &config) {
  NamedFile f = Files.Open(ConfigFileIn(dir), OpenFor::Reading);
  const std::string &path = f.Path;
  if (!f.Ok()) {
    Fault("configuration " + path + ": " + WhyNot(f) + DeniedNote(f) +
          "; the door says \"Error: Cannot Find BRAVIK.QNC\"");
    return false;
  }
  ConfigBytes bytes{};
  std::size_t got = 0;
  // A read that fails part way is told as a short file, with what it had.
  (void)ReadRecordAt(f.Fd.Get(), bytes.data(), bytes.size(), &got);
  if (got < bytes.size()) {
    Fault("configuration " + path + ": holds " + std::to_string(got) + " bytes, fewer than " +
          std::to_string(kConfigRecSize) +
          "; the door says \"Error #2: I cannot find BRAVIK.QNC\"");
    return false;
  }
  config = DecodeConfig(bytes.data());
  Ok("configuration " + path + ": readable, " + std::to_string(kConfigRecSize) + " bytes");
  CaseNote("configuration directory", dir, DirName(path));
  return true;
}

void CheckLevels(const ConfigRec &c, const DoorOptionsRec &door) {
  std::string text = "levels: sysop " + std::to_string(c.SysopLevel) + ", co-sysop " +
                     std::to_string(c.CoSysopLevel);
  auto off = [](int level) { return level < 0 || level > 255; };
  if (off(c.SysopLevel) || off(c.CoSysopLevel))
    Warn(text + "; a caller's level is 0 to 255, so the welcome screen never names a level "
                "outside it");
  else if (door.SysopModeLevel <= 0)
    // No caller's level is below it: a slip of the board's command line
    // that hands every caller the sysop's keys.
    Warn(text + "; --sysop-mode-level " + std::to_string(door.SysopModeLevel) +
         " opens sysop mode for every caller, so any caller may delete the messages and kill or "
         "write the news");
  else
    Ok(text + " (sysop mode is for every caller with level " + std::to_string(door.SysopModeLevel) +
       " or more)");
}

// The drop file, the configuration's CHAIN.TXT or the one named by
// --dropfile, read as the door reads it; false when the door would stop on it.
bool CheckDropFile(const ConfigRec &c, const std::string &named, DropFields &fields) {
  const std::string bbs = c.BbsPath.Str();
  const std::string typed = named.empty() ? bbs + "\\CHAIN.TXT" : named;
  // The directory as typed, for the boards that empty theirs between calls.
  const std::string typed_dir = named.empty() ? bbs : std::string(SplitDosPath(typed).Dir);
  if (DropFormatOf(typed) == DropFormat::Unknown) {
    Fault("drop file " + Files.HostPath(typed) +
          ": no drop file the door knows by its name (CHAIN.TXT, DOOR.SYS, DOOR32.SYS, "
          "DORINFO*.DEF); the door says \"Parameter file not found.\"");
    return false;
  }
  NamedFile f = Files.Open(typed, OpenFor::Reading);
  const std::string &path = f.Path;
  if (!f.Ok()) {
    std::string text = "drop file " + path + ": " + WhyNot(f) + DeniedNote(f);
    // Outside a call such a board's drop file is not there: no fault.
    if (const EmptiedDropDir d = FindEmptiedDropDir(typed_dir);
        f.Status.Errno() == ENOENT && !d.Board.empty()) {
      Warn(text + " now; " + d.Board + " writes " + std::string(SplitDosPath(typed).Name) +
           " into " + typed_dir + " " + d.When +
           " and empties it after the call, so check again during a call");
      return false;
    }
    if (f.Status.Errno() == ENOENT) {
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
  CheckSource src{f.Fd.Get(), {}};
  ReadDropFields(src, typed, fields);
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
  Ok("drop file " + path + ": " + how);
  if (named.empty())
    CaseNote("board directory", bbs, DirName(path));
  return true;
}

// Which line a DOOR32.SYS gives the door, and how it is spoken: the socket
// line 2 names, whatever line 1 says, when it is one during the call; else
// standard input and output. Only a call has the socket, so its kind is told
// by the board and the door's rules, not looked at.
void CheckCallerLine(const DropFields &f, const DoorOptionsRec &door) {
  if (f.Format != DropFormat::Door32Sys) {
    if (door.Socket)
      Ok("caller's line: standard input and output, bytes as they are (a " +
         std::string(DropFormatName(f.Format)) +
         " hands over no socket, so --socket does nothing)");
    return;
  }
  const std::int32_t socket = DropSocketHandle(f);
  if (socket < 0) {
    Ok("caller's line: standard input and output, bytes as they are (DOOR32.SYS line 2 names "
       "no socket: " +
       std::to_string(f.Handle) + (door.Socket ? "; --socket does nothing there)" : ")"));
    return;
  }
  const std::string s = std::to_string(socket);
  std::string how;
  if (door.Socket)
    how = *door.Socket == SocketSpeech::Raw ? "bytes as they are (--socket raw)"
                                            : "spoken as telnet (--socket telnet)";
  else if (DropSocketSpeech(f) == SocketSpeech::Raw)
    how = "bytes as they are (Synchronet's socket, which has done the telnet work)";
  else
    how = "spoken as telnet (the caller's own connection)";
  if (f.CommType == kCommTelnet) {
    Ok("caller's line: socket " + s + " of DOOR32.SYS line 2, " + how +
       "; only a call has it, and the door says \"Parameter file not found.\" when it is no "
       "connected stream socket then");
    return;
  }
  const std::string line1 = f.CommType == kCommLocal    ? "a local call (0)"
                            : f.CommType == kCommSerial ? "a serial line (1)"
                                                        : "comm type " + std::to_string(f.CommType);
  Warn("caller's line: DOOR32.SYS line 1 says " + line1 + " but line 2 names descriptor " + s +
       "; the door takes socket " + s +
       " as the caller's line when it is one during the call "
       "(WWIV 5 for Linux writes 0 there for every call), " +
       how + ", and standard input and output when it is no socket");
}

// The highest level a board gives, told by the board's id on DOOR32.SYS
// line 4 (the other formats name no board software): 0 when the board is not
// known. Synchronet's levels stop at 99; ENiGMA gives its sysops 100, writes
// its board's name there, and is the board that says telnet with socket -1
// (unless line 4 names another board).
int BoardTopLevel(const DropFields &f, std::string &board) {
  auto names = [&](std::string_view word) {
    const std::string &id = f.Chain.SystemName;
    for (std::size_t i = 0; i + word.size() <= id.size(); ++i)
      if (SameIgnoringCase(std::string_view(id).substr(i, word.size()), word))
        return true;
    return false;
  };
  if (f.Format != DropFormat::Door32Sys)
    return 0;
  if (names("Synchronet")) {
    board = "Synchronet";
    return 99;
  }
  if (names("ENiGMA")) {
    board = "ENiGMA";
    return 100;
  }
  // A board that names itself is believed before the guess from the handle.
  for (std::string_view other : {"WWIV", "Mystic"})
    if (names(other))
      return 0;
  if (f.CommType == kCommTelnet && f.Handle == -1) {
    board = "ENiGMA";
    return 100;
  }
  return 0;
}

// Levels the board never gives: the access line never names them, and a
// sysop mode above them is for nobody.
void CheckBoardLevels(const ConfigRec &c, const DropFields &f, const DoorOptionsRec &door) {
  std::string board;
  const int top = BoardTopLevel(f, board);
  if (top == 0)
    return;
  const std::string mode_level = top == 99 ? "90" : "100";
  const std::string give_mode = "give the door --sysop-mode-level " + mode_level;
  const bool mode_unreached = door.SysopModeLevel > top;
  if (c.SysopLevel > top || c.CoSysopLevel > top) {
    const std::string hint =
        top == 99 ? "--sysop-level 99 --cosysop-level 90" : "--sysop-level 100 --cosysop-level 99";
    Warn("levels: the drop file is " + board + "'s, whose levels stop at " + std::to_string(top) +
         ", so the welcome screen never names a level above it; write the configuration with " +
         hint + (mode_unreached ? ", and " + give_mode : ""));
  } else if (mode_unreached) {
    Warn("sysop mode: the door opens it from level " + std::to_string(door.SysopModeLevel) +
         ", and " + board + "'s levels stop at " + std::to_string(top) +
         ", so no caller reaches it; " + give_mode);
  }
}

// False when the record itself would fail a call.
bool CheckRecordFile(const std::string &gfiles, const char *name, std::size_t size,
                     const char *absent) {
  NamedFile f = Files.Open(gfiles + "\\" + name, OpenFor::Update, IfMissing::Quiet);
  const std::string &path = f.Path;
  if (f.Status.Errno() == ENOENT) {
    Ok(std::string(name) + " " + path + ": " + absent);
    return true;
  }
  if (!f.Ok()) {
    Fault(std::string(name) + " " + path + ": " + WhyNot(f) + DeniedNote(f) +
          "; the door must read and replace it (a caller gets a run-time error)");
    return false;
  }
  if (static_cast<std::size_t>(f.Stat.st_size) < size) {
    Fault(std::string(name) + " " + path + ": holds " + std::to_string(f.Stat.st_size) +
          " bytes, fewer than its record of " + std::to_string(size) +
          " (a caller gets Runtime error 100)");
    return false;
  }
  Ok(std::string(name) + " " + path + ": readable and writable");
  return true;
}

// What the door's save of the record meets beside it: its lock file and the
// new file of a save, looked at as the door takes them.
void CheckRecordSave(const std::string &gfiles, const char *name, const char *new_name) {
  SaveCheck c = Files.CheckSave(gfiles + "\\" + name, new_name);
  // News is killed under its own name and written under the one the DOS
  // door gave it.
  if (c.Status.Ok() && std::string_view(name) == kNewsFile)
    c = Files.CheckSave(gfiles + "\\" + name, kNewsFile);
  if (c.Status.Ok())
    return;
  const std::string code = std::to_string(c.Status.RunErrorCode());
  const bool news = std::string_view(name) == kNewsFile;
  Fault(std::string(name) + ": every save fails: " + c.Line +
        (news ? " (sysop mode's K and W say so)"
              : " (a caller who saves gets Runtime error " +
                    std::string(3 - std::min<std::size_t>(3, code.size()), '0') + code + ")"));
}

// A save writes the whole record anew beside the old one and renames it over
// it, and makes the record's lock file the first time: the file system must
// hold the largest record file once more, and two new files.
void CheckFreeSpace(const std::string &gfiles, const std::string &dir) {
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) != 0 || fs.f_frsize == 0)
    return;
  auto blocks = [&](std::uint64_t bytes) { return (bytes + fs.f_frsize - 1) / fs.f_frsize; };
  std::uint64_t need = blocks(kNewsRecSize);
  for (const char *name : {kMessageFile, kNewsFile}) {
    NamedFile f = Files.Open(gfiles + "\\" + name, OpenFor::Reading, IfMissing::Quiet);
    std::uint64_t size = name == kMessageFile ? kMessageRecSize : kNewsRecSize;
    if (f.Ok())
      size = std::max<std::uint64_t>(size, static_cast<std::uint64_t>(f.Stat.st_size));
    need = std::max(need, blocks(size));
  }
  // Root may use the blocks and files kept back for it; others may not.
  const bool root = geteuid() == 0;
  const std::uint64_t free_blocks = root ? fs.f_bfree : fs.f_bavail;
  const std::uint64_t free_files = root ? fs.f_ffree : fs.f_favail;
  const std::string tail = "; saving a message or news fails (a caller gets a run-time error)";
  if (free_blocks < need)
    Fault("GFILES " + dir + ": " + std::to_string(free_blocks * fs.f_frsize) +
          " bytes free on its file system, fewer than the " + std::to_string(need * fs.f_frsize) +
          " a save writes" + tail);
  else if (fs.f_files != 0 && free_files < 2)
    Fault("GFILES " + dir + ": " + std::to_string(free_files) +
          " new files may be made on its file system, fewer than the 2 a save makes" + tail);
}

void CheckGFiles(const ConfigRec &c) {
  const std::string gfiles = c.GFilesPath.Str();
  const std::string dir = DoorDir(gfiles, kMessageFile);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    const int e = errno;
    const std::string denied = DirectoryDenied(dir, e);
    Fault("GFILES " + dir + ": " + (denied.empty() ? Reason(e) : denied) +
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
  if ((st.st_mode & S_IWOTH) != 0)
    Warn("GFILES " + dir + ": open to every user by its mode (" + OwnerAndMode(st) +
         "), and so are the door's lock files; any local user may replace or remove the "
         "records (give the board's users a group, GFILES mode 2770)");
  CheckFreeSpace(gfiles, dir);
  CaseNote("GFILES", gfiles, dir);
  if (CheckRecordFile(gfiles, kMessageFile, kMessageRecSize, "not there yet; the door makes it"))
    CheckRecordSave(gfiles, kMessageFile, kMessageFile); // the first call makes it so
  if (CheckRecordFile(gfiles, kNewsFile, kNewsRecSize,
                      "not there yet (no news); sysop mode writes it"))
    CheckRecordSave(gfiles, kNewsFile, kNewsWriteName);
}

// The log the door is given by --log, in place of the drop file's: appended
// to as the door appends, never made.
void CheckNamedLog(const std::string &named) {
  if (named.empty()) {
    Warn("sysop log: --log names none, so nothing is logged");
    return;
  }
  NamedFile log = Files.Open(named, OpenFor::Append, IfMissing::Quiet);
  const std::string &path = log.Path;
  if (!log.Ok()) {
    Warn("sysop log " + path + " (--log): " + WhyNot(log) + DeniedNote(log) +
         (log.Status.Errno() == ENOENT ? "; the door never creates it, so nothing is logged"
                                       : "; nothing is logged"));
    return;
  }
  Ok("sysop log " + path + " (--log): this user may append to it");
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
  // Appended to where this user may only write, as the door does; a missing
  // log is no failure of a call.
  NamedFile log = Files.Open(first, OpenFor::Append, IfMissing::Quiet);
  const std::string alt = ChainSysopLogAltPath(f);
  if (log.Status.Errno() == ENOENT && !alt.empty())
    log = Files.Open(alt, OpenFor::Append, IfMissing::Quiet);
  const std::string &path = log.Path;
  if (!log.Ok()) {
    std::string text = "sysop log " + path + " (CHAIN.TXT lines 17 and 19): " + WhyNot(log);
    if (log.Status.Errno() == ENOENT)
      text += "; the door never creates it, so nothing is logged";
    else
      text += "; nothing is logged";
    Warn(text);
    return;
  }
  Ok("sysop log " + path + ": this user may append to it");
}

// Root may open every file, so root checks as the board's user: the one
// named, or the owner of the node's directory. Returns the note for the
// first line ("" when the check runs as who started it), or sets error.
std::string BecomeBoardUser(const std::string &dir, const std::string &user, std::string &error) {
  const passwd *pw = nullptr;
  std::string why;
  if (!user.empty()) {
    pw = getpwnam(user.c_str());
    if (pw == nullptr) {
      error = "--user: no user " + user;
      return {};
    }
    why = "named by --user";
  } else {
    if (geteuid() != 0)
      return {};
    const std::string node = DirName(MapPath(ConfigFileIn(dir), ProcessEnv));
    struct stat st;
    if (stat(node.c_str(), &st) != 0 || st.st_uid == 0)
      return {};
    pw = getpwuid(st.st_uid);
    if (pw == nullptr) {
      error = "the owner of " + node + ", uid " + std::to_string(st.st_uid) +
              ", is no user; name the board's user with --user";
      return {};
    }
    why = "the owner of " + node;
  }
  if (pw->pw_uid == geteuid())
    return " (" + why + ")";
  if (geteuid() != 0) {
    error = "--user: only root may check as another user";
    return {};
  }
  const std::string name = pw->pw_name;
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  if (initgroups(name.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    error = "cannot become user " + name + ": " + Reason(errno);
    return {};
  }
  CheckedAs = name;
  return " (" + why + ", in place of root)";
}

// Whether something takes syslog(3)'s lines: a socket at /dev/log that a
// datagram or a stream connects to.
bool SystemLogListens() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, "/dev/log", sizeof addr.sun_path - 1);
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int s = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (s < 0)
      continue;
    const bool ok = connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(s);
    if (ok)
      return true;
  }
  return false;
}

} // namespace

// What the door's character-set options make of the caller's line.
void CheckCharset(const DoorOptionsRec &door) {
  const std::string sends =
      door.Charset == WireCharset::Auto
          ? "UTF-8 to a caller whose ANSI terminal says it takes it, else code page 437"
      : door.Charset == WireCharset::Utf8 ? "UTF-8"
                                          : "code page 437";
  const std::string keys =
      !door.Keys ? (door.Charset == WireCharset::Auto ? "in the same set" : "as " + sends)
      : *door.Keys == WireCharset::Auto
          ? "as UTF-8 where a whole UTF-8 letter comes, else as code page 437"
      : *door.Keys == WireCharset::Utf8 ? "as UTF-8"
                                        : "as code page 437";
  Ok("character set: the door sends " + sends + " and takes the keys " + keys +
     "; the files stay code page 437");
}

// The names the screens show: the options stand over the drop file's.
void CheckNames(const DoorOptionsRec &door, const DropFields &f, bool read) {
  auto line = [&](const char *what, const char *option, const std::string &given,
                  const std::string &dropped) {
    Ok(std::string(what) + ": the screens show \"" + given + "\" (" + option + ")" +
       (!read             ? ""
        : dropped.empty() ? "; the drop file names none"
                          : ", not the drop file's \"" + dropped + "\""));
  };
  if (door.BoardName)
    line("board's name", "--board", *door.BoardName, f.Chain.SystemName);
  if (door.SysopName)
    line("sysop's name", "--sysop", *door.SysopName, f.Chain.SysopName);
}

int RunCheck(const std::string &dir, const std::string &user, const DoorOptionsRec &door) {
  Faults = Warnings = 0;
  CheckedAs.clear();
  std::string error;
  const std::string note = BecomeBoardUser(dir, user, error);
  if (!error.empty()) {
    const std::string text = "bravinst: " + error + "\n";
    ssize_t w = write(STDERR_FILENO, text.data(), text.size());
    (void)w; // the exit code tells it as well
    return 2;
  }
  // Directories are looked up afresh, as the user the check now runs as.
  Files.Forget();
  Write("Checking " + Files.HostPath(ConfigFileIn(dir)) + " as user " + UserName(geteuid()) + note +
        "\n");
  ConfigRec config;
  if (CheckConfig(dir, config)) {
    CheckLevels(config, door);
    DropFields fields;
    bool chain = CheckDropFile(config, door.DropFile, fields);
    if (chain) {
      CheckCallerLine(fields, door);
      CheckBoardLevels(config, fields, door);
    }
    if (door.BoardName || door.SysopName)
      CheckNames(door, fields, chain);
    if (chain && !door.BoardName && fields.Chain.SystemName.empty())
      Note("board's name: the drop file names none, so the welcome screen and the news question "
           "show none; give the door --board NAME");
    if (door.Charset != WireCharset::Cp437 || door.Keys)
      CheckCharset(door);
    if (door.IdleLimit != kDefaultIdleLimit)
      Ok(door.IdleLimit == 0
             ? std::string("idle limit: none; a silent call ends only when the board hangs up "
                           "(--idle-limit 0)")
             : "idle limit: a caller who sends nothing for " + std::to_string(door.IdleLimit) +
                   " minutes is taken as gone (--idle-limit)");
    if (door.PauseAtEnd)
      Ok("end: after its last screen the door waits at \"[Press Any Key]\" for a key "
         "(--pause-at-end)");
    CheckGFiles(config);
    if (door.LogPath)
      CheckNamedLog(*door.LogPath);
    else if (chain)
      CheckSysopLog(fields);
    else
      Skip("sysop log: named by the drop file, which could not be read");
  } else {
    Skip("drop file, GFILES, sysop log: named by the configuration, which could not be read");
  }
  if (geteuid() == 0 && user.empty())
    Note("checked as root, who may open every file: give --user and the board's user");
  if (!SystemLogListens())
    Note("system log: nothing listens on /dev/log, so the reasons the door and bravinst "
         "give for a failure reach no log");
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
