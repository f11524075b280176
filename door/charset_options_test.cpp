// The options of the caller's character set on the door's command line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/options.h"

namespace {

// Runs each row's arguments through ParseDoorOptions, checking first whether they are accepted and
// then, for accepted rows only, the values read.
TEST(CharsetOptionsTest, ValuesAndRefusals) {
  using WC = WireCharset;
  const struct {
    std::vector<std::string> Args;
    bool Ok;
    WireCharset Charset;
    std::optional<WireCharset> Keys;
  } cases[] = {
      {{"/bbs"}, true, WC::Cp437, std::nullopt},
      {{"--charset", "utf-8", "/bbs"}, true, WC::Utf8, std::nullopt},
      {{"--charset=UTF8", "/bbs"}, true, WC::Utf8, std::nullopt},
      {{"--charset=auto", "/bbs"}, true, WC::Auto, std::nullopt},
      {{"--charset", "CP437", "/bbs"}, true, WC::Cp437, std::nullopt},
      {{"--keys", "utf-8", "/bbs"}, true, WC::Cp437, WC::Utf8},
      {{"--keys=cp437", "--charset=utf-8", "/bbs"}, true, WC::Utf8, WC::Cp437},
      {{"--charset", "latin1", "/bbs"}, false, WC::Cp437, std::nullopt},
      {{"--keys", "Auto", "/bbs"}, true, WC::Cp437, WC::Auto},
      {{"--keys", "latin1", "/bbs"}, false, WC::Cp437, std::nullopt},
      {{"--charset"}, false, WC::Cp437, std::nullopt},
  };
  for (const auto &c : cases) {
    std::string line;
    for (const auto &a : c.Args)
      line += a + " ";
    SCOPED_TRACE(line);
    // Fresh for each row, so an option set by one case can't pass for the default in the next.
    DoorCommandLine read;
    DoorOptionsRec o;
    ParseResult r = ParseDoorOptions(c.Args, read, o);
    EXPECT_EQ(r.Ok(), c.Ok) << r.Why();
    // A refused row ends here: its Charset and Keys columns are never compared.
    if (!r.Ok())
      continue;
    // With "--charset", "utf-8", "/bbs" this also shows that "utf-8" went to the option and wasn't
    // taken as the directory.
    EXPECT_EQ(read.BoardDir, "/bbs");
    EXPECT_EQ(o.Charset, c.Charset);
    // An empty optional equals only another empty one, so without --keys the field must stay
    // unset, not hold Cp437.
    EXPECT_EQ(o.Keys, c.Keys);
  }
}

} // namespace
