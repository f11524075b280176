#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include "kit/platform.h"
#include "tests/support/unit.h"

namespace {

const std::uint8_t kNew[4] = {'n', 'e', 'w', '!'};

TEST(RecFileTest, CreateReplacesWholeOnCloseAndKeepsPermissions) {
  FakeReset();
  TempDir t;
  t.Write("rec", "old!");
  chmod(t.File("rec").c_str(), 0640);
  RecFile f;
  ASSERT_TRUE(RecCreate(f, t.Path() + "\\REC", 4).Ok());
  ASSERT_TRUE(RecWrite(f, kNew).Ok());
  EXPECT_EQ(t.Read("rec"), "old!") << "replaced before close";
  ASSERT_TRUE(RecClose(f).Ok());
  EXPECT_EQ(t.Read("rec"), "new!");
  struct stat st;
  ASSERT_EQ(stat(t.File("rec").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"rec"}));
}

// The door maps a drive letter with the environment its platform gives.
TEST(RecFileTest, DriveLetterFromThePlatformsEnvironment) {
  FakeReset();
  TempDir t;
  t.Mkdir("bbs");
  t.Write("bbs/rec", "old!");
  Fake.Env["BRAVIK_DRIVE_C"] = t.Path();
  RecFile f;
  ASSERT_TRUE(RecOpen(f, "c:\\BBS\\REC", 4).Ok());
  std::uint8_t buf[4];
  ASSERT_TRUE(RecRead(f, buf).Ok());
  EXPECT_EQ(std::string(buf, buf + 4), "old!");
}

TEST(RecFileTest, ReadStatusCodes) {
  FakeReset();
  TempDir t;
  t.Write("short", "abc");
  RecFile f;
  ASSERT_TRUE(RecOpen(f, t.File("short"), 4).Ok());
  std::uint8_t buf[4];
  FileStatus past = RecRead(f, buf);
  EXPECT_TRUE(past.IsPastEnd());
  EXPECT_EQ(past.Errno(), 0) << "a read past the end is no error of the system";
  EXPECT_EQ(past.RunErrorCode(), 100);
  EXPECT_TRUE(RecClose(f).Ok());
  EXPECT_EQ(RecOpen(f, t.File("missing"), 4), FileStatus::Os(ENOENT));
  EXPECT_EQ(RecOpen(f, "", 4), FileStatus::Os(ENOENT));
  t.Mkdir("dir");
  EXPECT_EQ(RecOpen(f, t.File("dir"), 4), FileStatus::Os(EISDIR));
  EXPECT_EQ(RecCreate(f, t.File("dir"), 4), FileStatus::Os(EISDIR));
  EXPECT_EQ(RecCreate(f, t.File("nodir/rec"), 4), FileStatus::Os(ENOENT));
  EXPECT_EQ(RecWrite(f, kNew), FileStatus::Os(EBADF)) << "write after a failed create";
}

// A record file created anew and dropped before it is closed, or whose write
// fails, leaves the old record and no temporary file.
TEST(RecFileTest, DroppedOrFailedCreateLeavesTheOldRecord) {
  FakeReset();
  TempDir t;
  t.Write("rec", "old!");
  {
    RecFile f;
    ASSERT_TRUE(RecCreate(f, t.File("rec"), 4).Ok());
    ASSERT_TRUE(RecWrite(f, kNew).Ok());
  }
  EXPECT_EQ(t.Read("rec"), "old!");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"rec"}));

  RecFile f;
  ASSERT_TRUE(RecCreate(f, t.File("rec"), 4).Ok());
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 2; // the disk is full after two bytes
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tiny);
  FileStatus st = RecWrite(f, kNew);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(st, FileStatus::Os(EFBIG));
  EXPECT_TRUE(RecClose(f).Ok()) << "nothing is left to close";
  EXPECT_EQ(t.Read("rec"), "old!");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"rec"}));
}

TEST(TextFileTest, ReadsToCtrlZAndClosesItself) {
  FakeReset();
  TempDir t;
  t.Write("chain.txt", std::string("ab\x1A"
                                   "cd",
                                   5));
  int fd_before = dup(0);
  close(fd_before);
  {
    TextFile f;
    ASSERT_TRUE(TextOpenRead(f, t.Path() + "\\CHAIN.TXT").Ok());
    std::string got;
    int b = 0;
    while (TextGetByte(f, b).Ok() && b != kTextEof)
      got += static_cast<char>(b);
    EXPECT_EQ(got, "ab");
  }
  // The descriptor went with the file: the next one is the same number.
  int fd_after = dup(0);
  close(fd_after);
  EXPECT_EQ(fd_after, fd_before);
  TextFile f;
  EXPECT_EQ(TextOpenRead(f, t.File("missing")), FileStatus::Os(ENOENT));
  EXPECT_EQ(TextOpenAppend(f, t.File("missing")), FileStatus::Os(ENOENT)) << "never created";
  EXPECT_FALSE(t.Exists("missing"));
}

// The save's frame: the directory is locked against other nodes and
// hang-ups are held off for as long as the guard lives.
TEST(SaveGuardTest, LocksTheDirectoryAndHoldsOffHangUpsWhileItLives) {
  FakeReset();
  TempDir t;
  int other = open(t.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  {
    SaveGuard guard(t.Path() + "\\Message.QND");
    EXPECT_TRUE(guard.Locked().Ok());
    EXPECT_EQ(Fake.CriticalDepth, 1);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "another node could take the lock";
  }
  EXPECT_EQ(Fake.CriticalDepth, 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock stayed";
  close(other);

  SaveGuard missing(t.Path() + "\\NODIR\\Message.QND");
  EXPECT_EQ(missing.Locked(), FileStatus::Os(ENOENT));
  EXPECT_EQ(Fake.CriticalDepth, 1) << "hang-ups are held off all the same";
}

// What was gathered goes out before the lock is taken; what the save prints
// under the lock waits, whatever asks for a flush meanwhile (the sync and the
// rename of the replace), until a flush after the lock is released.
TEST(SaveGuardTest, OutputGoesBeforeTheLockAndIsHeldWhileItIsTaken) {
  FakeReset();
  TempDir t;
  WriteOut("Saving...\r\n");
  {
    SaveGuard guard(t.Path() + "\\Message.QND");
    ASSERT_TRUE(guard.Locked().Ok());
    EXPECT_EQ(Fake.Writes, 1u);
    RecFile f;
    ASSERT_TRUE(RecCreate(f, t.Path() + "\\Message.QND", 4).Ok());
    ASSERT_TRUE(RecWrite(f, kNew).Ok());
    WriteOut("Saved...\r\n");
    FlushOut();
    ASSERT_TRUE(RecClose(f).Ok());
    EXPECT_EQ(Fake.Writes, 1u) << "written to the caller under the lock";
  }
  EXPECT_EQ(Fake.Writes, 1u);
  FlushOut();
  EXPECT_EQ(Fake.Writes, 2u);
  EXPECT_EQ(Fake.Output, "Saving...\r\nSaved...\r\n");
  EXPECT_EQ(t.Read("Message.QND"), "new!");
}

// The file's name is looked up once for the whole save, under the lock: a
// file that another spelling names afterwards is not seen until the next use.
TEST(SaveGuardTest, OneLookupServesEveryStepOfTheSave) {
  FakeReset();
  TempDir t;
  t.Write("message.qnd", "low!");
  const std::string dos = t.Path() + "\\MESSAGE.QND";
  std::uint8_t rec[4];
  {
    SaveGuard guard(dos);
    ASSERT_TRUE(guard.Locked().Ok());
    t.Write("MESSAGE.QND", "cap!"); // the exact spelling, which a lookup prefers
    RecFile f;
    ASSERT_TRUE(RecOpen(f, dos, 4).Ok());
    ASSERT_TRUE(RecRead(f, rec).Ok());
    EXPECT_EQ(std::string(rec, rec + 4), "low!");
    ASSERT_TRUE(RecClose(f).Ok());
    ASSERT_TRUE(RecCreate(f, dos, 4).Ok());
    ASSERT_TRUE(RecWrite(f, kNew).Ok());
    ASSERT_TRUE(RecClose(f).Ok());
  }
  EXPECT_EQ(t.Read("message.qnd"), "new!");
  EXPECT_EQ(t.Read("MESSAGE.QND"), "cap!");
  RecFile f;
  ASSERT_TRUE(RecOpen(f, dos, 4).Ok());
  ASSERT_TRUE(RecRead(f, rec).Ok());
  EXPECT_EQ(std::string(rec, rec + 4), "cap!") << "the next use looks the name up again";
}

// What stands at a name as it is spelled is the file, whatever another
// letter case beside it holds: a FIFO or a stranger's link there is refused,
// never passed over for a regular file of another spelling.
TEST(RecFileTest, WhatStandsAtTheSpellingIsTheFileItself) {
  FakeReset();
  TempDir t;
  t.Write("news.qnd", "other");
  ASSERT_EQ(mkfifo(t.File("NEWS.QND").c_str(), 0666), 0);
  RecFile f;
  EXPECT_EQ(RecOpen(f, t.File("NEWS.QND"), 4), FileStatus::Os(kRefusedErrno));
  if (geteuid() == 0) {
    t.Write("victim", "victim");
    ASSERT_EQ(symlink(t.File("victim").c_str(), t.File("MESSAGE.QND").c_str()), 0);
    ASSERT_EQ(lchown(t.File("MESSAGE.QND").c_str(), 4242, 4242), 0);
    t.Write("message.qnd", "other");
    EXPECT_EQ(RecOpen(f, t.File("MESSAGE.QND"), 4), FileStatus::Os(kRefusedErrno));
  }
  // A spelling that names nothing finds the other letter case (the first in
  // byte order of those there, so the FIFO goes first).
  ASSERT_EQ(unlink(t.File("NEWS.QND").c_str()), 0);
  ASSERT_TRUE(RecOpen(f, t.File("News.Qnd"), 5).Ok());
  std::uint8_t rec[5];
  ASSERT_TRUE(RecRead(f, rec).Ok());
  EXPECT_EQ(std::string(rec, rec + 5), "other");
}

} // namespace
