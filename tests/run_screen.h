// How a piece of the door ended when run against the fake platform: it
// returned, it ended the door (Terminate, RunError) or saw the caller hang
// up, which the fake throws, or something else was thrown.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ScreenEnd {
  enum class How { Returned, Exited, HungUp, Threw };
  How Way = How::Returned;
  int Code = 0;            // the exit code, when Exited
  std::string What;        // the exception's message, when Threw
  std::vector<int> Before; // the descriptors open as it began, sorted

  bool Returned() const { return Way == How::Returned; }
  bool Exited() const { return Way == How::Exited; }
  bool HungUp() const { return Way == How::HungUp; }
  bool Threw() const { return Way == How::Threw; }
  /// "returned", "exit code 106", "hang-up" or "exception: ...", for a report.
  std::string Describe() const;
  /// The descriptors opened since the run began that are open now.
  std::vector<int> NewFiles() const;
};

/// Runs the screen and tells how it ended. A door that ends leaves its files,
/// the sysop log and GFILES among them, to the end of the process, which a
/// test does not reach, so they are closed here and the next run starts with
/// the same descriptors. One that returned keeps its files: the sysop log and
/// GFILES stay open for the call, and any other in NewFiles is one the screen
/// failed to close.
ScreenEnd RunScreen(const std::function<void()> &screen);
