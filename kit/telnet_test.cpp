/*
 * Feeds byte chunks to TelnetDecode as successive socket reads would bring them and compares the
 * bytes it keeps with the expected keys; TelnetEncode is checked directly on whole strings.
 */
#include "kit/telnet.h"

#include <gtest/gtest.h>

#include "tests/support/bytes.h"

using namespace std::string_literals;

namespace {

// The keys of the chunks, read one after another through one decoder.
std::string Keys(const std::vector<std::string> &chunks) {
  // One record serves all chunks, since its State carries a command cut between reads: with a
  // fresh one for "\xfd" after "a\xff", that byte would count as a key.
  TelnetInRec in;
  std::string keys;
  // Each chunk is copied because decoding overwrites the buffer in place and the cases are const.
  for (std::string c : chunks) {
    std::size_t n = TelnetDecode(in, reinterpret_cast<std::uint8_t *>(c.data()), c.size());
    // Only the first n bytes are keys: "x\xff\xffy" goes in as 4 bytes and keeps 3.
    keys += c.substr(0, n);
  }
  return keys;
}

TEST(Telnet, ClientBytesBecomeKeys) {
  struct {
    const char *Name;
    // Chunks holding a NUL need the s suffix, or the string would end there; literals are split
    // where a following letter such as "a" would be read as part of the hex escape.
    std::vector<std::string> Chunks;
    std::string Keys;
  } cases[] = {
      {"plain keys", {"abc"}, "abc"},
      {"negotiations are no keys",
       {"\xff\xfb\x01"
        "a\xff\xfd\x03"
        "b\xff\xfc\x22\xff\xfe\x18"},
       "ab"},
      {"IAC IAC is the key 255", {"x\xff\xffy"}, "x\xffy"},
      {"a subnegotiation, IAC IAC inside it",
       {"\xff\xfa\x1f\x00\x50\xff\xff\x18\xff\xf0ok"s},
       "ok"},
      {"other commands alone",
       {"\xff\xf1"
        "a\xff\xf9"
        "b\xff\xf6"},
       "ab"},
      {"CR NUL, CR LF and CR are one Enter each", {"a\r\0b\r\nc\rd"s}, "a\rb\rc\rd"},
      {"a CR's LF in the next read", {"a\r", "\nb"}, "a\rb"},
      {"a negotiation cut between reads",
       {"a\xff", "\xfd",
        "\x01"
        "b"},
       "ab"},
      {"a subnegotiation cut between reads",
       {"\xff\xfa\x18", "\x00xterm\xff"s,
        "\xf0"
        "c"},
       "c"},
      {"IAC IAC cut between reads", {"\xff", "\xff"}, "\xff"},
      {"a command other than SE ends a subnegotiation",
       {"\xff\xfa\x18\xff\xfb\x01"
        "k"},
       "k"},
      {"CR then IAC IAC", {"\r\xff\xff"}, "\r\xff"},
      {"LF alone stays", {"\n"}, "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Escape(Keys(c.Chunks)), Escape(c.Keys));
  }
}

TEST(Telnet, ByteOf255IsSentTwice) {
  EXPECT_EQ(TelnetEncode("a\xff"
                         "b\xff\xff"),
            "a\xff\xff"
            "b\xff\xff\xff\xff");
  // Without a 255 nothing changes: ESC passes through and CR LF gains no byte.
  EXPECT_EQ(TelnetEncode("\x1b[0m\r\n"), "\x1b[0m\r\n");
}

} // namespace
