// Shared pieces of the door's end-to-end tests: a call in progress on a
// pseudo-terminal that is checked byte by byte, the colour sequences the door
// sends, and the message and news records as the files hold them.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/pty_session.h"

// SetColor(fg, 0) for an ANSI caller: the foreground with its reset, then the
// black background.
inline const std::string kGrey = "\x1b[0;0;37m\x1b[40m";       // 7 on 0
inline const std::string kGreen = "\x1b[0;0;32m\x1b[40m";      // 2 on 0
inline const std::string kCyan = "\x1b[0;0;36m\x1b[40m";       // 3 on 0
inline const std::string kLightBlue = "\x1b[0;1;34m\x1b[40m";  // 9 on 0
inline const std::string kLightGreen = "\x1b[0;1;32m\x1b[40m"; // 10 on 0
inline const std::string kLightCyan = "\x1b[0;1;36m\x1b[40m";  // 11 on 0
inline const std::string kYellow = "\x1b[0;1;33m\x1b[40m";     // 14 on 0
inline const std::string kWhite = "\x1b[0;1;37m\x1b[40m";      // 15 on 0
inline const std::string kBlinkRed = "\x1b[0;0;31;5m\x1b[40m"; // 132 on 0
// SetForeground alone.
inline const std::string kFgLightRed = "\x1b[0;1;31m"; // 12
inline const std::string kFgYellow = "\x1b[0;1;33m";   // 14
inline const std::string kFgWhite = "\x1b[0;1;37m";    // 15
// SetColorCode(3) and (0) on a board that is not WWIV.
inline const std::string kCode3 = "\x1b[0;0;35m\x1b[40m";
inline const std::string kCode0 = kGrey;

// ESC [ row ; col H.
std::string Goto(int col, int row);
// n times the double horizontal rule, byte 205.
std::string Rule(int n);
// Today's date as the door shows it, MM/DD/YYYY, from this machine's clock.
std::string TodayText();
// The pause prompt at column 36 of row 24 and, after the key, its erasure.
std::string PausePrompt();
std::string PauseErase();

// The seconds of an "HH:MM:SS" text, -1 for any other text.
int HmsSeconds(std::string_view t);
// True when s holds ESC [ and digits or semicolons ended by one of finals.
bool HasCsi(std::string_view s, std::string_view finals);
// True when s is exactly the run-time error report of code: "Runtime error
// NNN at XXXX:XXXX." and CR LF, X a hexadecimal digit.
bool IsRunErrorLine(std::string_view s, int code);

// The record of Message.QND: Index, then five lines of a length byte and 255
// bytes. Bytes after a line's text are filled with filler.
std::string MessageFile(std::uint16_t index, const std::array<std::string, 5> &lines,
                        char filler = '\0');
// What a message file holds that means something: its size, Index and the
// five texts by their length bytes.
struct MessageFields {
  std::size_t Size = 0;
  int Index = -1;
  std::array<std::string, 5> Lines;
};
MessageFields ParseMessage(const std::string &bytes);
std::string Show(const MessageFields &m);

// The record of NEWS.QND: the date (length byte and 10 bytes), then fifteen
// lines of a length byte and 255 bytes. date_len, when 0..255, is written as
// the date's length byte in place of the date's own length.
std::string NewsFile(const std::string &date, const std::vector<std::string> &lines,
                     char filler = '\0', int date_len = -1);
struct NewsFields {
  std::size_t Size = 0;
  std::string Date;
  std::array<std::string, 15> Lines;
};
NewsFields ParseNews(const std::string &bytes);

// What the messages step shows: the heading and the five lines in frame B,
// then the question on row 22, for an ANSI caller on a board that is not WWIV.
std::string MessagesScreen(const std::array<std::string, 5> &lines);

// A board ready for a call: configuration (sysop 255, co-sysop 254), the
// caller's drop file and an empty sysop log.
void SetUpBoard(const TempBoard &b, const Caller &c, int sysop = 255, int cosysop = 254);

// One run of the door on a board, read as one stream: each Next() takes the
// bytes that follow the ones taken before.
class Call {
public:
  explicit Call(const TempBoard &b, std::vector<std::string> env = {});
  explicit Call(const PtyOptions &opts);
  PtySession &Session() { return *s_; }
  // The door's next bytes are exactly these; waits for them up to deadline.
  ::testing::AssertionResult Next(std::string_view bytes,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Skips everything up to and including needle.
  ::testing::AssertionResult
  SkipPast(std::string_view needle, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Skips the welcome screen: the stream goes on at the messages heading.
  ::testing::AssertionResult SkipWelcome();
  bool Key(std::string_view bytes) { return s_->Send(bytes); }
  // The door has ended with nothing more written; its exit code.
  int End(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  std::size_t Pos() const { return pos_; }
  std::string Rest() const { return s_->Output().substr(pos_); }

private:
  std::unique_ptr<PtySession> s_;
  std::size_t pos_ = 0;
};

#define EXPECT_NEXT(call, ...) EXPECT_TRUE((call).Next(__VA_ARGS__))
#define ASSERT_NEXT(call, ...) ASSERT_TRUE((call).Next(__VA_ARGS__))
