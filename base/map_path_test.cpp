#include "base/map_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    // Uncached, and twice with a cache: once as it fills, once from it.
    PathCache cache;
    for (int pass = 0; pass < 3; ++pass) {
      for (const Case &c : cases) {
        if (pass == 0) {
          EXPECT_EQ(MapPath(c.In, ProcessEnv), c.Out) << c.In;
        } else {
          EXPECT_EQ(MapPath(c.In, ProcessEnv, cache), c.Out) << c.In << " pass " << pass;
          // The spelling tried first gives the mapping whenever it names
          // something, and the search after a miss gives it too: with the
          // directories known, and on a first use that knows none.
          PathCache fresh;
          for (PathCache *known : {&cache, &fresh}) {
            const std::string spelled = SpelledPath(c.In, ProcessEnv, *known);
            struct stat st;
            if (lstat(spelled.c_str(), &st) == 0)
              EXPECT_EQ(spelled, c.Out) << c.In;
            else
              EXPECT_EQ(MapPathNotAt(c.In, ProcessEnv, *known, spelled), c.Out) << c.In;
            fresh.Clear();
          }
        }
      }
    }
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

// The spelling as given wins; then all capitals and all lower case, the
// spellings boards use, which are tried by name without reading the
// directory; then the first match in byte order.
TEST_F(MapPathTest, ExactSpellingWinsThenTheFirstInByteOrder) {
  t_.Write("news.qnd", "a");
  t_.Write("News.Qnd", "b");
  t_.Write("NeWs.Qnd", "c");
  t_.Write("Message.Qnd", "d");
  t_.Write("message.qnD", "e");
  t_.Write("CHAIN.TXT", "f");
  t_.Write("chain.txt", "g");
  Check({
      {t_.Path() + "/news.qnd", t_.Path() + "/news.qnd"},
      {t_.Path() + "/NEWS.QND", t_.Path() + "/news.qnd"},
      {t_.Path() + "/News.QND", t_.Path() + "/news.qnd"},
      {t_.Path() + "/MESSAGE.QND", t_.Path() + "/Message.Qnd"},
      {t_.Path() + "/Chain.txt", t_.Path() + "/CHAIN.TXT"},
  });
}

// A directory found once is taken from the cache from then on, even when it
// has gone meanwhile; a directory that was not found, and every file name, is
// looked up again on each use.
TEST_F(MapPathTest, CacheKeepsFoundDirectoriesAndNothingElse) {
  const std::string r = t_.Path();
  PathCache cache;
  EXPECT_EQ(MapPath(r + "\\BBS\\GFILES\\MESSAGE.QND", ProcessEnv, cache),
            r + "/bbs/gfiles/Message.QND");
  EXPECT_EQ(MapPath(r + "\\NEW\\x", ProcessEnv, cache), r + "/NEW/x");
  ASSERT_EQ(
      std::rename((r + "/bbs/gfiles/Message.QND").c_str(), (r + "/bbs/gfiles/message.qnd").c_str()),
      0);
  ASSERT_EQ(std::rename((r + "/bbs").c_str(), (r + "/moved").c_str()), 0);
  t_.Mkdir("new");
  // The directory as found before (no lookup sees that it moved), and a
  // new one below it walked from there ...
  EXPECT_EQ(MapPath(r + "\\BBS\\GFILES\\MESSAGE.QND", ProcessEnv, cache),
            r + "/bbs/gfiles/MESSAGE.QND");
  EXPECT_EQ(MapPath(r + "\\BBS\\GFILES\\SUB\\x", ProcessEnv, cache), r + "/bbs/gfiles/SUB/x");
  // ... the one not found before is found now, and so is the renamed file.
  EXPECT_EQ(MapPath(r + "\\NEW\\x", ProcessEnv, cache), r + "/new/x");
  ASSERT_EQ(std::rename((r + "/moved").c_str(), (r + "/bbs").c_str()), 0);
  EXPECT_EQ(MapPath(r + "\\BBS\\GFILES\\MESSAGE.QND", ProcessEnv, cache),
            r + "/bbs/gfiles/message.qnd");
  cache.Clear();
  ASSERT_EQ(std::rename((r + "/bbs").c_str(), (r + "/BBS").c_str()), 0);
  EXPECT_EQ(MapPath(r + "\\bbs\\gfiles\\x", ProcessEnv, cache), r + "/BBS/gfiles/x");
}

// A directory whose entries take many reads of the kernel's records: the
// name is found ignoring case wherever it stands among them.
TEST(MapPathBigDirectoryTest, FindsANameAmongManyEntries) {
  TempDir t;
  std::string last;
  for (int i = 0; i < 600; ++i) {
    last = "entry-with-a-longish-name-" + std::to_string(i) + std::string(i % 37, 'x');
    t.Write(last, "");
  }
  std::string upper = last;
  for (char &c : upper)
    c = AsciiUpper(c);
  const struct {
    std::string Typed, Found;
  } cases[] = {{last, last},
               {upper, last},
               {"ENTRY-WITH-A-LONGISH-NAME-0", "entry-with-a-longish-name-0"},
               {"NONE", "NONE"}};
  for (const auto &c : cases)
    EXPECT_EQ(MapPath(t.Path() + "\\" + c.Typed, ProcessEnv), t.Path() + "/" + c.Found) << c.Typed;
}

// What was tried as spelled and found missing is searched for in its
// directory; a directory that maps elsewhere is walked as MapPath walks it.
TEST_F(MapPathTest, SearchAfterAMissFindsWhatMapPathFinds) {
  const std::string r = t_.Path();
  PathCache cache;
  EXPECT_EQ(SpelledPath(r + "\\BBS\\GFILES\\message.qnd", ProcessEnv, cache),
            r + "/BBS/GFILES/message.qnd");
  EXPECT_EQ(MapPathNotAt(r + "\\BBS\\GFILES\\message.qnd", ProcessEnv, cache,
                         r + "/BBS/GFILES/message.qnd"),
            r + "/bbs/gfiles/Message.QND");
  // Now the directories are known as found, and the spelling tried uses them.
  EXPECT_EQ(SpelledPath(r + "\\BBS\\GFILES\\message.qnd", ProcessEnv, cache),
            r + "/bbs/gfiles/message.qnd");
  EXPECT_EQ(MapPathNotAt(r + "\\BBS\\GFILES\\message.qnd", ProcessEnv, cache,
                         r + "/bbs/gfiles/message.qnd"),
            r + "/bbs/gfiles/Message.QND");
  EXPECT_EQ(
      MapPathNotAt(r + "\\bbs\\gfiles\\NEW.QND", ProcessEnv, cache, r + "/bbs/gfiles/NEW.QND"),
      r + "/bbs/gfiles/NEW.QND");
  // Directories kept from a spelling that opened are used as they are.
  PathCache kept;
  KeepSpelledDirs(r + "/bbs/gfiles/Message.QND", ProcessEnv, r + "/bbs/gfiles/Message.QND", kept);
  ASSERT_NE(kept.Find(r + "/bbs/gfiles/"), nullptr);
  EXPECT_EQ(*kept.Find(r + "/bbs/gfiles/"), r + "/bbs/gfiles/");
}

TEST(PathCacheTest, KeepsAtMostItsBoundAndTheFirstMapping) {
  PathCache cache;
  cache.Keep("/a/", "/A/");
  cache.Keep("/a/", "/other/");
  for (std::size_t k = 0; k < PathCache::kMaxDirs + 5; ++k)
    cache.Keep("/d" + std::to_string(k) + "/", "/D/");
  ASSERT_NE(cache.Find("/a/"), nullptr);
  EXPECT_EQ(*cache.Find("/a/"), "/A/");
  EXPECT_NE(cache.Find("/d" + std::to_string(PathCache::kMaxDirs - 2) + "/"), nullptr);
  EXPECT_EQ(cache.Find("/d" + std::to_string(PathCache::kMaxDirs - 1) + "/"), nullptr);
  EXPECT_EQ(cache.Find("/b/"), nullptr);
}

} // namespace

namespace {

TEST(DosPathTest, SplitAndComponents) {
  const struct {
    std::string Path, Dir, Name;
    std::vector<std::string> Components;
  } cases[] = {
      {"C:\\BBS\\CHAIN.TXT", "C:\\BBS\\", "CHAIN.TXT", {"C:", "BBS", "CHAIN.TXT"}},
      {"/sbbs/node1/door32.sys", "/sbbs/node1/", "door32.sys", {"sbbs", "node1", "door32.sys"}},
      {"C:\\BBS/x\\", "C:\\BBS/x\\", "", {"C:", "BBS", "x"}},
      {"DOOR.SYS", "", "DOOR.SYS", {"DOOR.SYS"}},
      {"//a\\\\b", "//a\\\\", "b", {"a", "b"}},
      {"", "", "", {}},
  };
  for (const auto &c : cases) {
    const DosPathParts p = SplitDosPath(c.Path);
    EXPECT_EQ(p.Dir, c.Dir) << c.Path;
    EXPECT_EQ(p.Name, c.Name) << c.Path;
    EXPECT_EQ(DosPathComponents(c.Path), c.Components) << c.Path;
  }
}

} // namespace
