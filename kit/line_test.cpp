#include "kit/line.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kit/platform.h"
#include "tests/support/unit.h"

namespace {

// What one way of reading the line makes of the bytes that have arrived.
struct ReadPath {
  const char *Name;
  std::function<long(std::uint8_t *, std::size_t)> Read;
};

const ReadPath kReadPaths[] = {
    {"waiting", [](std::uint8_t *b, std::size_t n) { return LineRead(b, n, true); }},
    {"looking", [](std::uint8_t *b, std::size_t n) { return LineRead(b, n, false); }},
    {"within a time",
     [](std::uint8_t *b, std::size_t n) {
       int ms = 1000;
       return LineReadWithin(b, n, ms);
     }},
};

std::string ReadAll(const ReadPath &p) {
  std::string got;
  std::uint8_t buf[64];
  for (long n; (n = p.Read(buf, sizeof buf)) > 0;)
    got.append(reinterpret_cast<const char *>(buf), static_cast<std::size_t>(n));
  return got;
}

// Every read of a telnet line undoes telnet, a command cut between two reads
// included; a line that is not telnet passes every byte.
TEST(LineTest, EveryReadUndoesTelnet) {
  const std::string sent("\xFF\xFB\x01"
                         "a\xFF\xFF\xFF\xFA\x18\x00xterm\xFF\xF0"
                         "b\r\0c\xFF",
                         22);
  for (const ReadPath &p : kReadPaths) {
    for (std::size_t chunk : {std::string::npos, std::size_t{1}}) {
      SCOPED_TRACE(std::string(p.Name) + (chunk == 1 ? " byte by byte" : ""));
      FakeReset();
      Fake.OpenSocket = 3;
      std::string why;
      ASSERT_TRUE(LineOpen({3, true, false, KeyCharset::Cp437}, why));
      Fake.Keys = sent + "\xF1"
                         "d"; // the IAC at the end of a read: a NOP comes next
      Fake.ChunkMax = chunk;
      Fake.PollableKeys = Fake.Keys.size();
      EXPECT_EQ(Escape(ReadAll(p)), Escape("a\xFF"
                                           "b\rcd"));
    }
    SCOPED_TRACE(std::string(p.Name) + " not telnet");
    FakeReset();
    Fake.Keys = sent;
    Fake.PollableKeys = sent.size();
    EXPECT_EQ(Escape(ReadAll(p)), Escape(sent));
  }
}

// What goes out: code page 437 as it is, in UTF-8 each character, on
// telnet each byte 255 twice; a socket that is none leaves the line as it was.
TEST(LineTest, WhatGoesOut) {
  const struct {
    CallerLineRec Line;
    std::string Out;
  } cases[] = {
      {{}, "\x1b[1m\xC9\xCD\xFF\r\n"},
      {{-1, false, true, KeyCharset::Cp437}, "\x1b[1m╔═\u00A0\r\n"},
      {{3, true, false, KeyCharset::Cp437}, "\x1b[1m\xC9\xCD\xFF\xFF\r\n"},
      {{3, true, true, KeyCharset::Cp437}, "\x1b[1m╔═\u00A0\r\n"},
  };
  for (const auto &c : cases) {
    FakeReset();
    Fake.OpenSocket = 3;
    std::string why;
    ASSERT_TRUE(LineOpen(c.Line, why));
    WriteOut("\x1b[1m\xC9\xCD\xFF\r\n");
    EXPECT_EQ(Escape(Fake.Output), Escape(c.Out));
  }
  FakeReset();
  std::string why;
  EXPECT_FALSE(LineOpen({4, true, true, KeyCharset::Utf8}, why));
  EXPECT_EQ(why, "descriptor 4 is not a socket");
  EXPECT_FALSE(CallerLine().Telnet);
  EXPECT_FALSE(CallerLine().Utf8Out);
}

} // namespace
