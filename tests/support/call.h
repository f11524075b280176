// A call of the real door on a pseudo-terminal, read as one stream and
// checked byte by byte, and the bytes of the door's screens that many tests
// expect: colour sequences, cursor positions, the pause prompt.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/pty_session.h"

/// SetColor(fg, 0) for an ANSI caller: the foreground with its reset, then the
/// black background.
inline const std::string kGrey = "\x1b[0;0;37m\x1b[40m";       // 7 on 0
inline const std::string kGreen = "\x1b[0;0;32m\x1b[40m";      // 2 on 0
inline const std::string kCyan = "\x1b[0;0;36m\x1b[40m";       // 3 on 0
inline const std::string kLightBlue = "\x1b[0;1;34m\x1b[40m";  // 9 on 0
inline const std::string kLightGreen = "\x1b[0;1;32m\x1b[40m"; // 10 on 0
inline const std::string kLightCyan = "\x1b[0;1;36m\x1b[40m";  // 11 on 0
inline const std::string kYellow = "\x1b[0;1;33m\x1b[40m";     // 14 on 0
inline const std::string kWhite = "\x1b[0;1;37m\x1b[40m";      // 15 on 0
inline const std::string kBlinkRed = "\x1b[0;0;31;5m\x1b[40m"; // 132 on 0
/// SetForeground alone.
inline const std::string kFgLightRed = "\x1b[0;1;31m"; // 12
inline const std::string kFgYellow = "\x1b[0;1;33m";   // 14
inline const std::string kFgWhite = "\x1b[0;1;37m";    // 15
/// SetColorCode(3) and (0) on a board that is not WWIV.
inline const std::string kCode3 = "\x1b[0;0;35m\x1b[40m";
inline const std::string kCode0 = kGrey;

/// ESC [ row ; col H.
std::string Goto(int col, int row);
/// n times the double horizontal rule, byte 205.
std::string Rule(int n);
/// Today's date as the door shows it, MM/DD/YYYY, from this machine's clock.
std::string TodayText();
/// The pause prompt at column 36 of row 24 and, after the key, its erasure.
std::string PausePrompt();
std::string PauseErase();

/// The seconds of an "HH:MM:SS" text, -1 for any other text.
int HmsSeconds(std::string_view t);
/// True when s holds ESC [ and digits or semicolons ended by one of finals.
bool HasCsi(std::string_view s, std::string_view finals);
/// The messages from last users: the heading and the five lines in the lower
/// frame, then the question on row 22, for an ANSI caller on a board that is
/// not WWIV.
std::string MessagesScreen(const std::vector<std::string> &lines);

/// The news issue in its frame, then the pause prompt, as a caller reads it
/// on a board that is not WWIV.
std::string FramedIssue(const std::string &date, const std::vector<std::string> &lines);

/// The programs under test.
inline const std::string kDoorBin = BRAVIK_BIN;
inline const std::string kInstallerBin = BRAVINST_BIN;
/// The door linked dynamically, for tests that preload a library into it.
inline const std::string kDoorDynamicBin = BRAVIK_DYNAMIC_BIN;

/// One exchange with the door: wait for its bytes (none when empty), then type
/// (nothing when empty).
struct Step {
  std::string Wait;
  std::string Send;
};
/// The steps of a, then those of b.
std::vector<Step> Then(std::vector<Step> a, const std::vector<Step> &b);

/// One run of the door on a board, read as one stream: each Next() takes the
/// bytes that follow the ones taken before.
class Call {
public:
  explicit Call(const TempBoard &b, std::vector<std::string> env = {});
  explicit Call(const ProgramOptions &opts);
  PtySession &Session() { return *s_; }
  /// The door's next bytes are exactly these; waits for them up to deadline.
  ::testing::AssertionResult Next(std::string_view bytes,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(10));
  /// Skips everything up to and including needle.
  ::testing::AssertionResult
  SkipPast(std::string_view needle, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  /// Skips the welcome screen: the stream goes on at the heading of the
  /// messages from last users.
  ::testing::AssertionResult SkipWelcome();
  bool Key(std::string_view bytes) { return s_->Send(bytes); }
  /// Each step in turn: skips past its bytes, then types; the waits run in
  /// order through the stream, so a text the door shows twice is met at the
  /// right time.
  ::testing::AssertionResult Play(const std::vector<Step> &steps);
  /// The door has ended with nothing more written; its exit code.
  int End(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  std::size_t Pos() const { return pos_; }
  std::string Rest() const { return s_->Output().substr(pos_); }

private:
  std::unique_ptr<PtySession> s_;
  std::size_t pos_ = 0;
};

#define EXPECT_NEXT(call, ...) EXPECT_TRUE((call).Next(__VA_ARGS__))
#define ASSERT_NEXT(call, ...) ASSERT_TRUE((call).Next(__VA_ARGS__))
