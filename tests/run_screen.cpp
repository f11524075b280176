/*
 * Runs a piece of the door inside the test process and turns the way it ended into a ScreenEnd
 * value. RunScreen lists the open descriptors, calls the screen and, after a throw it catches, has
 * the log and the path lookups let go before it closes what is still new. NewFiles lists the
 * descriptors afresh at each call, so its answer changes as files are closed.
 */
#include "tests/run_screen.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>

#include "kit/files.h"
#include "kit/sysoplog.h"
#include "tests/fake_platform.h"

namespace {

std::vector<int> OpenFds() {
  std::vector<int> fds;
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) {
    std::perror("opendir /proc/self/fd");
    std::abort();
  }
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    int fd = std::atoi(e->d_name);
    // opendir has a descriptor of its own, which shows in the listing but is gone after closedir.
    if (fd != dirfd(d))
      fds.push_back(fd);
  }
  closedir(d);
  std::sort(fds.begin(), fds.end());
  return fds;
}

} // namespace

std::vector<int> ScreenEnd::NewFiles() const {
  std::vector<int> now = OpenFds();
  std::vector<int> fresh;
  // Both lists must be sorted, as OpenFds leaves them: {0, 1, 2, 5} against Before {0, 1, 2} gives
  // {5}.
  std::set_difference(now.begin(), now.end(), Before.begin(), Before.end(),
                      std::back_inserter(fresh));
  return fresh;
}

std::string ScreenEnd::Describe() const {
  switch (Way) {
  case How::Returned:
    return "returned";
  case How::Exited:
    return "exit code " + std::to_string(Code);
  case How::HungUp:
    return "hang-up";
  case How::Threw:
    break;
  }
  return "exception: " + What;
}

ScreenEnd RunScreen(const std::function<void()> &screen) {
  ScreenEnd end;
  end.Before = OpenFds();
  try {
    screen();
    return end;
  } catch (const FakeExit &e) {
    end.Way = ScreenEnd::How::Exited;
    end.Code = e.Code;
  } catch (const FakeHangUp &) {
    end.Way = ScreenEnd::How::HungUp;
  } catch (const std::exception &e) {
    end.Way = ScreenEnd::How::Threw;
    end.What = e.what();
  }
  // Their owners close the files the door keeps for the call, so that no
  // descriptor is closed twice.
  SysopLogReset();
  ForgetPathLookups();
  for (int fd : end.NewFiles())
    close(fd);
  return end;
}
