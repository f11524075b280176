#include "base/map_path.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/unit.h"

namespace {

// Both programs map with the process's environment on a real host: the door
// through its platform's GetEnv, the installer through ProcessEnv.
class MapPathTest : public ::testing::Test {
protected:
  void SetUp() override {
    t_.Mkdir("bbs");
    t_.Mkdir("bbs/gfiles");
    t_.Write("bbs/gfiles/Message.QND", "x");
    t_.Write("bbs/chain.txt", "x");
    unsetenv("BRAVIK_DRIVE_C");
    unsetenv("BRAVIK_DRIVE_D");
  }
  void TearDown() override { unsetenv("BRAVIK_DRIVE_C"); }
  struct Case {
    std::string In, Out;
  };
  void Check(const std::vector<Case> &cases) {
    for (const Case &c : cases)
      EXPECT_EQ(MapPath(c.In, ProcessEnv), c.Out) << c.In;
  }
  TempDir t_;
};

TEST_F(MapPathTest, SlashesCaseAndMissingComponents) {
  const std::string r = t_.Path();
  Check({
      {r + "\\BBS\\GFILES\\message.qnd", r + "/bbs/gfiles/Message.QND"},
      {r + "/bbs\\CHAIN.TXT", r + "/bbs/chain.txt"},
      {r + "/Bbs/Chain.Txt", r + "/bbs/chain.txt"},
      // A trailing slash stays, whatever the spelling or the slash.
      {r + "/bbs/", r + "/bbs/"},
      {r + "/BBS/", r + "/bbs/"},
      {r + "\\BBS\\GFILES\\", r + "/bbs/gfiles/"},
      {r + "\\BBS\\\\BRAVIK.QNC", r + "/bbs/BRAVIK.QNC"},
      {r + "//bbs//gfiles//", r + "/bbs/gfiles/"},
      // A new file keeps the program's spelling; so does all below a
      // directory that is not there.
      {r + "\\bbs\\gfiles\\NEWS.QND", r + "/bbs/gfiles/NEWS.QND"},
      {r + "\\nodir\\Sub\\FILE", r + "/nodir/Sub/FILE"},
      {r + "\\nodir\\bbs\\", r + "/nodir/bbs/"},
      {"", ""},
  });
}

TEST_F(MapPathTest, DriveLetterWithoutItsVariableIsTheRoot) {
  Check({
      {"C:\\BBS\\CHAIN.TXT", "/BBS/CHAIN.TXT"},
      {"C:", "/"},
      {"C:\\", "/"},
      {"c:BBS\\", "/BBS/"},
  });
}

TEST_F(MapPathTest, DriveLetterStandsForItsVariable) {
  const std::string r = t_.Path();
  for (const std::string &root : {r, r + "/"}) {
    SCOPED_TRACE("BRAVIK_DRIVE_C=" + root);
    setenv("BRAVIK_DRIVE_C", root.c_str(), 1);
    Check({
        {"C:\\BBS\\CHAIN.TXT", r + "/bbs/chain.txt"},
        {"c:\\bbs\\gfiles\\", r + "/bbs/gfiles/"},
        {"C:BBS", r + "/bbs"},
        {"C:\\BBS\\", r + "/bbs/"},
        {"C:", r + "/"},
        {"C:\\", r + "/"},
        {"D:\\x", "/x"}, // another drive has no variable set
    });
  }
  setenv("BRAVIK_DRIVE_C", "", 1);
  Check({{"C:\\BBS", "/BBS"}}); // empty counts as not set
}

TEST_F(MapPathTest, ExactSpellingWinsThenTheFirstInByteOrder) {
  t_.Write("news.qnd", "a");
  t_.Write("News.Qnd", "b");
  Check({
      {t_.Path() + "/news.qnd", t_.Path() + "/news.qnd"},
      {t_.Path() + "/NEWS.QND", t_.Path() + "/News.Qnd"},
  });
}

} // namespace
