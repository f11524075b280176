// The fixed call of the golden welcome screens (golden/README.md): the
// caller and the clock that stands still.
#pragma once

#include <string>
#include <vector>

#include "support/board.h"

#ifndef BRAVIK_GOLDEN_DIR
#error "BRAVIK_GOLDEN_DIR must name the folder of the golden files"
#endif

/// The clock stands still at 08:15 on 5 March 2027 for the whole call, so
/// the screen shows one date and one time left. Only the dynamically linked
/// twin of the door takes the preloaded library.
inline std::vector<std::string> FrozenClock() {
  return {std::string("LD_PRELOAD=") + BRAVIK_FAKETIME_LIB, "FAKETIME=2027-03-05 08:15:00",
          // The sanitizer's run-time wants to be the first library; this one
          // only replaces the clock.
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

/// The fixed caller of the golden files.
inline Caller GoldenCaller() {
  Caller c;
  c.SecondsLeft = "5025.00"; // 01:23:45 when the door starts
  c.Downloads = 7;
  c.DownloadK = 1234;
  c.Uploads = 3;
  c.UploadK = 567;
  return c;
}

/// A golden file's path.
inline std::string GoldenPath(const std::string &name) {
  return std::string(BRAVIK_GOLDEN_DIR) + "/" + name;
}
