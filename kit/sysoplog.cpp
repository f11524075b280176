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
// names no file at all. Returns the descriptor or -1.
int OpenLog() {
  if (DoorSession.SysopLogPath.Empty())
    return -1;
  int fd = -1;
  int rc = TextOpenAppend(fd, DoorSession.SysopLogPath.View());
  if (rc == ENOENT && !g_log_alt_path.empty())
    rc = TextOpenAppend(fd, g_log_alt_path);
  return rc == 0 ? fd : -1;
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
  int fd = OpenLog();
  if (fd >= 0)
    TextCloseAppend(fd);
}

void SysopLog(std::string_view line) {
  int fd = OpenLog();
  if (fd < 0)
    return;
  // The sysop at the board's own keyboard is not logged.
  if (!DoorSession.IsSysop || DoorSession.IsRemote) {
    std::string entry(line);
    entry += "\r\n";
    if (int rc = TextAppend(fd, entry)) {
      TextCloseAppend(fd);
      RunError(rc);
    }
  }
  if (int rc = TextCloseAppend(fd))
    RunError(rc);
}
