#include "kit/sysoplog.h"

#include <cerrno>
#include <string>

#include "kit/files.h"
#include "kit/platform.h"
#include "kit/session.h"

namespace {
// The second place to look for the log, when the board's GFILES directory
// came without its trailing slash; empty otherwise.
std::string g_log_alt_path;

// The log, kept open for the call. Before each line it is looked up by name:
// a log the board rotated or removed meanwhile is opened anew, so the line
// lands where the board looks for it.
TextFile g_log;
// The log's size after this door's last line; another size means somebody
// else wrote meanwhile, so a Ctrl-Z may stand at its end again.
off_t g_size_after = -1;

// Opens the log for appending, trying the second place only when the first
// names no file at all. False when there is no log to append to.
bool OpenLog() {
  g_size_after = -1;
  if (DoorSession.SysopLogPath.Empty())
    return false;
  // A board without a log is no failure, nor is the first place to look.
  FileStatus st = TextOpenAppend(g_log, DoorSession.SysopLogPath.View(), IfMissing::Quiet);
  if (st.Errno() == ENOENT && !g_log_alt_path.empty())
    st = TextOpenAppend(g_log, g_log_alt_path, IfMissing::Quiet);
  if (st.Failed())
    return false;
  g_size_after = g_log.Stat.st_size; // cut at its Ctrl-Z already
  return true;
}

// The log ready for a line: the one open when its name still leads to it,
// cut at a Ctrl-Z that another writer put at its end, else opened anew.
bool ReadyLog() {
  if (!g_log.Fd.Valid())
    return OpenLog();
  struct stat now;
  if (!TextStillNamed(g_log, now)) {
    g_log.Fd.Reset();
    return OpenLog();
  }
  if (now.st_size != g_size_after) {
    if (TextCutAtCtrlZ(g_log, now.st_size).Failed()) {
      g_log.Fd.Reset();
      return false;
    }
    g_size_after = now.st_size;
  }
  return true;
}
} // namespace

void SysopLogBind(std::string_view log_name) {
  std::string_view dir = DoorSession.GFilesDir.View();
  g_log_alt_path.clear();
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
    g_log_alt_path = std::string(dir) + "/" + std::string(log_name);
    if (g_log_alt_path.size() > 255)
      g_log_alt_path.resize(255);
  }
  g_log = TextFile{};
  OpenLog();
}

void SysopLogBindPath(std::string_view path) {
  DoorSession.SysopLogPath = path;
  g_log_alt_path.clear();
  g_log = TextFile{};
  OpenLog();
}

void SysopLog(std::string_view line) {
  if (!ReadyLog())
    return;
  // The sysop at the board's own keyboard is not logged.
  if (!DoorSession.IsSysop || DoorSession.IsRemote) {
    std::string entry(line);
    entry += "\r\n";
    if (FileStatus st = TextAppend(g_log, entry); st.Failed())
      RunErrorOn(st, g_log.Path);
    // A Ctrl-Z in the line itself is cut at before the next one, as a log
    // opened anew for each line would be.
    const bool holds_ctrl_z = entry.find('\x1a') != std::string::npos;
    g_size_after = holds_ctrl_z ? -1 : g_size_after + static_cast<off_t>(entry.size());
  }
}

void SysopLogReset() {
  g_log = TextFile{};
  g_size_after = -1;
  g_log_alt_path.clear();
}
