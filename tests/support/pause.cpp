#include "support/pause.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

RenamePause::RenamePause(std::string name) : name_(std::move(name)) {
  const std::string paused = fifos_.File("paused"), go = fifos_.File("go");
  if (mkfifo(paused.c_str(), 0600) != 0 || mkfifo(go.c_str(), 0600) != 0) {
    ADD_FAILURE() << "RenamePause: mkfifo: " << std::strerror(errno);
    return;
  }
  // Both ends held open here for reading and writing, so that neither open
  // in the program waits for the test.
  paused_ = open(paused.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  go_ = open(go.c_str(), O_RDWR | O_CLOEXEC);
  // A program that runs as another user must reach the FIFOs.
  chmod(fifos_.Path().c_str(), 0755);
  chmod(paused.c_str(), 0666);
  chmod(go.c_str(), 0666);
}

RenamePause::~RenamePause() {
  Release();
  if (paused_ >= 0)
    close(paused_);
  if (go_ >= 0)
    close(go_);
}

ProgramOptions RenamePause::Add(ProgramOptions o) const {
  // The installed door is static and takes no preloaded library; its
  // dynamically linked twin runs the same code.
  if (!o.Argv.empty() && o.Argv[0] == BRAVIK_BIN)
    o.Argv[0] = BRAVIK_DYNAMIC_BIN;
  o.Env.push_back(std::string("LD_PRELOAD=") + BRAVIK_PAUSE_SHIM);
  o.Env.push_back("BRAVIK_PAUSE_RENAME_TO=" + name_);
  o.Env.push_back("BRAVIK_PAUSE_DIR=" + fifos_.Path());
  // The sanitizer's run-time wants to be the first library; the shim only
  // stands in front of rename. Options the environment has already (as
  // scripts/test gives) are kept: a second ASAN_OPTIONS would not be seen.
  const std::string asan = "ASAN_OPTIONS=";
  auto given = std::find_if(o.Env.begin(), o.Env.end(),
                            [&](const std::string &e) { return e.starts_with(asan); });
  if (given == o.Env.end())
    o.Env.push_back(asan + "verify_asan_link_order=0");
  else
    *given += ":verify_asan_link_order=0";
  return o;
}

bool RenamePause::Reached(std::chrono::milliseconds deadline) {
  if (paused_ < 0)
    return false;
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    char c;
    if (read(paused_, &c, 1) == 1)
      return true;
    pollfd p{paused_, POLLIN, 0};
    int left = MsLeft(end);
    if (left == 0 || (poll(&p, 1, left) < 0 && errno != EINTR))
      return false;
  }
}

void RenamePause::Release() {
  // The FIFO stays open: a program that comes to the pause only now goes on.
  if (go_ >= 0 && !released_) {
    while (write(go_, "g", 1) < 0 && errno == EINTR) {
    }
    released_ = true;
  }
}
