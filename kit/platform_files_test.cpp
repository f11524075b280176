#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "kit/platform.h"
#include "tests/support/unit.h"

namespace {

TEST(MapPathTest, BackslashesCaseAndDriveLetters) {
  FakeReset();
  TempDir t;
  t.Mkdir("bbs");
  t.Mkdir("bbs/gfiles");
  t.Write("bbs/gfiles/Message.QND", "x");
  t.Write("bbs/chain.txt", "x");
  const std::string root = t.Path();
  struct {
    std::string In, Out;
  } cases[] = {
      {root + "\\BBS\\GFILES\\message.qnd", root + "/bbs/gfiles/Message.QND"},
      {root + "/bbs\\CHAIN.TXT", root + "/bbs/chain.txt"},
      {root + "\\bbs\\gfiles\\NEWS.QND", root + "/bbs/gfiles/NEWS.QND"}, // new: as spelled
      {root + "\\nodir\\Sub\\FILE", root + "/nodir/Sub/FILE"},
      {root + "\\BBS\\\\BRAVIK.QNC", root + "/bbs/BRAVIK.QNC"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MapPath(c.In), c.Out) << c.In;

  EXPECT_EQ(MapPath("C:\\BBS\\CHAIN.TXT"), "/BBS/CHAIN.TXT");
  Fake.Env["BRAVIK_DRIVE_C"] = root + "/";
  EXPECT_EQ(MapPath("C:\\BBS\\CHAIN.TXT"), root + "/bbs/chain.txt");
  EXPECT_EQ(MapPath("c:BBS"), root + "/bbs");
  EXPECT_EQ(MapPath("D:\\x"), "/x");
}

TEST(MapPathTest, ExactSpellingWinsThenTheFirstInByteOrder) {
  FakeReset();
  TempDir t;
  t.Write("news.qnd", "a");
  t.Write("News.Qnd", "b");
  EXPECT_EQ(MapPath(t.Path() + "/news.qnd"), t.Path() + "/news.qnd");
  EXPECT_EQ(MapPath(t.Path() + "/NEWS.QND"), t.Path() + "/News.Qnd");
}

TEST(RecFileTest, CreateReplacesWholeOnCloseAndKeepsPermissions) {
  FakeReset();
  TempDir t;
  t.Write("rec", "old!");
  chmod(t.File("rec").c_str(), 0640);
  RecFile f;
  ASSERT_EQ(RecCreate(f, t.Path() + "\\REC", 4), 0);
  const std::uint8_t rec[4] = {'n', 'e', 'w', '!'};
  ASSERT_EQ(RecWrite(f, rec), 0);
  EXPECT_EQ(t.Read("rec"), "old!") << "replaced before close";
  ASSERT_EQ(RecClose(f), 0);
  EXPECT_EQ(t.Read("rec"), "new!");
  struct stat st;
  ASSERT_EQ(stat(t.File("rec").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // No temporary file is left beside it.
  std::vector<std::string> names;
  DIR *d = opendir(t.Path().c_str());
  while (dirent *e = readdir(d))
    names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "rec"}));
}

TEST(RecFileTest, ReadStatusCodes) {
  FakeReset();
  TempDir t;
  t.Write("short", "abc");
  RecFile f;
  ASSERT_EQ(RecOpen(f, t.File("short"), 4), 0);
  std::uint8_t buf[4];
  EXPECT_EQ(RecRead(f, buf), kReadPastEnd);
  RecClose(f);
  EXPECT_EQ(RecOpen(f, t.File("missing"), 4), ENOENT);
  t.Mkdir("dir");
  EXPECT_EQ(RecOpen(f, t.File("dir"), 4), EISDIR);
  EXPECT_EQ(RecCreate(f, t.File("dir"), 4), EISDIR);
  EXPECT_EQ(RecCreate(f, t.File("nodir/rec"), 4), ENOENT);
}

TEST(RecFileTest, FailedWriteLeavesTheOldRecordAndNoTemporaryFile) {
  FakeReset();
  TempDir t;
  t.Write("rec", "old!");
  RecFile f;
  ASSERT_EQ(RecCreate(f, t.File("rec"), 4), 0);
  std::string tmp = f.TmpPath;
  close(f.Fd);
  f.Fd = open("/dev/full", O_WRONLY);
  const std::uint8_t rec[4] = {'n', 'e', 'w', '!'};
  EXPECT_EQ(RecWrite(f, rec), ENOSPC);
  EXPECT_EQ(RecClose(f), 0);
  EXPECT_EQ(t.Read("rec"), "old!");
  struct stat st;
  EXPECT_NE(stat(tmp.c_str(), &st), 0);
}

} // namespace

namespace {

TEST(RecFileTest, SymbolicLinkStaysALink) {
  FakeReset();
  TempDir t;
  t.Mkdir("real");
  t.Write("real/rec", "old!");
  ASSERT_EQ(symlink((t.Path() + "/real/rec").c_str(), t.File("rec").c_str()), 0);
  RecFile f;
  ASSERT_EQ(RecCreate(f, t.File("rec"), 4), 0);
  const std::uint8_t rec[4] = {'n', 'e', 'w', '!'};
  ASSERT_EQ(RecWrite(f, rec), 0);
  ASSERT_EQ(RecClose(f), 0);
  struct stat st;
  ASSERT_EQ(lstat(t.File("rec").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(t.Read("real/rec"), "new!");
}

} // namespace
