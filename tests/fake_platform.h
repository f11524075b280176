// The test double of the platform: keys, clock, date and environment are set
// by the test, every byte written is captured as the caller gets it (the line
// layer above, kit/line.h, is the real one), and the ends of the program
// (exit, hang-up) come back to the test as exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/platform.h"

struct FakeExit {
  int Code;
};
struct FakeHangUp {};

struct FakePlatformState {
  std::vector<std::string> Args{"bravik"};
  std::map<std::string, std::string> Env;
  std::string Keys;       // bytes the caller's line will deliver, in order
  std::size_t KeyPos = 0; // the next byte that a console read delivers
  /// Keys that have arrived before the door starts: a read that does not wait
  /// sees only these, and a waiting read beyond them gets one byte at a time,
  /// as from a typist.
  std::size_t PollableKeys = std::string::npos;
  std::size_t ChunkMax = std::string::npos; // the most bytes one read delivers
  /// Keys beyond those that have arrived come this many milliseconds into a
  /// read that waits a while (ConsoleReadWithin), all that are left up to a
  /// hook; -1: not within such a read, as from a slow typist.
  int LateKeyMs = -1;
  int WaitedMs = 0; // the milliseconds reads that wait a while have waited
  /// The caller sends nothing for this many milliseconds before the key at
  /// that position (the size of Keys: after the last); a waiting read that
  /// meets a silence of at least SilenceLimitMs gives up (kConsoleSilent).
  std::map<std::size_t, long> SilenceBefore;
  long SilenceLimitMs = 0; // as ConsoleSilenceLimit set it
  std::size_t Reads = 0;   // console reads that delivered bytes
  /// Runs just before the key at that position is delivered: what another
  /// process does to the files while the caller is typing.
  std::map<std::size_t, std::function<void()>> BeforeKey;
  std::string Output;                 // every byte written, as it is handed over
  std::size_t HandOvers = 0;          // calls of GatherOut that handed over bytes
  std::size_t Writes = 0;             // writes to the caller: each send of gathered bytes
  std::size_t Gathered = 0;           // bytes handed over and not sent yet
  int Held = 0;                       // locks held, under which nothing is sent
  std::vector<std::string> SystemLog; // the lines SystemLogReport and RunError log
  DateParts Date{2026, 12, 22, 2};
  TimeParts Time{12, 0, 0, 0};
  int CriticalDepth = 0;
  int OpenSocket = -1;      // the one descriptor ConsoleUseSocket takes as a socket
  int ListeningSocket = -1; // a socket it refuses: one that listens
  int CallerSocket = -1;    // the socket the door made the caller's line
};

extern FakePlatformState Fake;

/// Resets the fake, and each module of the kit and the door through its own
/// reset: the state of a run's start.
void FakeReset();
/// Keys still waiting at the console: not yet read, or read and not yet taken.
std::size_t FakeKeysLeft();
