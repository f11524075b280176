#include "fuzz/record_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "door/state.h"
#include "kit/files.h"
#include "kit/init.h"
#include "kit/keyboard.h"
#include "kit/session.h"
#include "kit/sysoplog.h"
#include "tests/fake_platform.h"

namespace {
// The directory's entries but "." and "..", and but the records' lock files,
// which stay once a save has made them.
std::vector<std::string> NamesBesideLocks(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string_view n = e->d_name;
      const bool lock = n.size() > 6 && n.front() == '.' && n.ends_with(".lock");
      if (n != "." && n != ".." && !lock)
        names.emplace_back(n);
    }
    closedir(d);
  }
  return names;
}
} // namespace

std::string Encoded(const MessageRec &m) {
  std::uint8_t buf[kMessageRecSize];
  EncodeMessage(m, buf);
  return std::string(reinterpret_cast<const char *>(buf), kMessageRecSize);
}

std::string Encoded(const NewsRec &n) {
  std::uint8_t buf[kNewsRecSize];
  EncodeNews(n, buf);
  return std::string(reinterpret_cast<const char *>(buf), kNewsRecSize);
}

void ZeroPastText(std::string &rec, std::size_t ofs, std::size_t cap) {
  const std::size_t len = std::min<std::size_t>(static_cast<std::uint8_t>(rec[ofs]), cap);
  std::fill(rec.begin() + static_cast<std::ptrdiff_t>(ofs + 1 + len),
            rec.begin() + static_cast<std::ptrdiff_t>(ofs + 1 + cap), '\0');
}

void CheckEnd(const ScreenEnd &end, const char *what, unsigned allowed) {
  std::vector<int> left;
  if (end.Returned()) {
    // The sysop log and GFILES are kept open for the call by design.
    SysopLogReset();
    ForgetPathLookups();
    left = end.NewFiles();
  }
  if (end.Returned()
          ? left.empty()
          : (end.Exited() && (allowed & kMayExit)) || (end.HungUp() && (allowed & kMayHangUp)))
    return;
  for (int fd : left) {
    char path[64], target[4096];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(path, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    std::fprintf(stderr, "descriptor %d left open: %s\n", fd, target);
  }
  FuzzFail((std::string(what) + ": " + end.Describe()).c_str(), __FILE__, __LINE__);
}

std::string FreshGFiles() {
  std::string gfiles = Sandbox() + "/gfiles";
  if (!FileExists(gfiles) && mkdir(gfiles.c_str(), 0755) != 0)
    FuzzFail("mkdir gfiles", __FILE__, __LINE__);
  for (const std::string &n : NamesBesideLocks(gfiles))
    RemoveFile(gfiles + "/" + n);
  WriteFile(gfiles + "/TODAY.LOG", "");
  return gfiles;
}

void StartCall(const std::string &gfiles) {
  FakeReset();
  DoorInit();
  Config.GFilesPath = gfiles;
  DoorSession.GFilesDir = gfiles + "/";
  DoorSession.SysopLogPath = gfiles + "/TODAY.LOG";
  DoorSession.HasAnsi = true;
  DoorSession.IsRemote = true;
  DoorSession.SecLevel = 10;
  DoorSession.SystemName = "Test Board";
  DoorSession.PauseText = "[Press Any Key]";
}

std::string ExpandMacros(std::string_view keys) {
  std::string out;
  for (char k : keys) {
    if (k == 1)
      out += MacroA.View();
    else if (k == 4)
      out += MacroD.View();
    else if (k == 6)
      out += MacroF.View();
    else
      out += k;
  }
  return out;
}

char FirstChoice(std::string_view keys, std::string_view allowed) {
  for (char c : ExpandMacros(keys)) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    if (allowed.find(c) != std::string_view::npos)
      return c;
  }
  return 0;
}

void CheckPrinted(const std::string &output, std::string_view line) {
  if (line.find('\x03') != std::string_view::npos || (!line.empty() && line[0] == '\x02'))
    return;
  std::string shown = std::string(line) + "\r\n";
  if (shown.size() > 255)
    shown.resize(255); // a text holds 255 bytes, the line end included
  FUZZ_CHECK(output.find(shown) != std::string::npos);
}

std::string Listing(const std::string &dir) {
  std::vector<std::string> names = NamesBesideLocks(dir);
  std::sort(names.begin(), names.end());
  std::string s;
  for (const std::string &n : names)
    s += (s.empty() ? "" : "/") + n;
  return s;
}
