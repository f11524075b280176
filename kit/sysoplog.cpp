#include "kit/sysoplog.h"

#include <cerrno>
#include <string>

#include "kit/platform.h"
#include "kit/session.h"

namespace {
// The second place to look for the log, when the board's GFILES directory
// came without its trailing slash; empty otherwise.
std::string g_log_alt_path;

// Opens the log for appending, trying the second place only when the first
// names no file at all. False when there is no log to append to.
bool OpenLog(TextFile &log) {
  if (DoorSession.SysopLogPath.Empty())
    return false;
  // A board without a log is no failure, nor is the first place to look.
  FileStatus st = TextOpenAppend(log, DoorSession.SysopLogPath.View(), IfMissing::Quiet);
  if (st.Errno() == ENOENT && !g_log_alt_path.empty())
    st = TextOpenAppend(log, g_log_alt_path, IfMissing::Quiet);
  return st.Ok();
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
  TextFile log;
  OpenLog(log); // it closes itself; nothing was written, so its close cannot lose a line
}

void SysopLogBindPath(std::string_view path) {
  DoorSession.SysopLogPath = path;
  g_log_alt_path.clear();
  TextFile log;
  OpenLog(log);
}

void SysopLog(std::string_view line) {
  TextFile log;
  if (!OpenLog(log))
    return;
  // The sysop at the board's own keyboard is not logged.
  if (!DoorSession.IsSysop || DoorSession.IsRemote) {
    std::string entry(line);
    entry += "\r\n";
    if (FileStatus st = TextAppend(log, entry); st.Failed())
      RunError(st);
  }
  if (FileStatus st = TextClose(log); st.Failed())
    RunError(st);
}
