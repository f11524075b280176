// A board in a temporary directory with the door started up against the fake
// platform, for the tests of the screens.
#pragma once

#include <gtest/gtest.h>

#include "door/startup.h"
#include "kit/session.h"
#include "tests/support/unit.h"

class DoorFixture : public ::testing::Test {
protected:
  void SetUp() override { StartUp(); }
  /// Starts the door for a caller whose drop-file lines are changed as given.
  void StartUp(std::vector<std::pair<int, std::string>> changes = {}) {
    FakeReset();
    gfiles_ = board_.GFiles();
    board_.WriteConfig();
    auto lines = DefaultChain(gfiles_ + "/");
    for (auto &[line, text] : changes)
      lines[static_cast<std::size_t>(line - 1)] = text;
    board_.Write("CHAIN.TXT", ChainLines(lines));
    if (!board_.Exists("gfiles/TODAY.LOG"))
      board_.CreateLog();
    Fake.Args = {"bravik", board_.Path()};
    DoorInit();
    DoorStartup();
    Fake.Output.clear();
    Fake.Writes = 0;
  }
  /// Runs a screen with the keys: RunCode.
  int Run(const std::function<void()> &screen, std::string keys) {
    Fake.Keys = std::move(keys);
    Fake.KeyPos = 0;
    return RunCode(screen);
  }
  std::string Log() { return board_.Read("gfiles/TODAY.LOG"); }
  std::string Gf(const std::string &name) { return "gfiles/" + name; }

  TempBoard board_;
  std::string gfiles_;
};
