#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "kit/files.h"
#include "kit/line.h"
#include "tests/support/unit.h"

namespace {

const std::uint8_t kNew[4] = {'n', 'e', 'w', '!'};

// Saves "new!" through the door's save; inside runs under the lock, given
// the record read there (empty when none was).
FileStatus SaveNew(const std::string &dos, std::string_view new_name, ReadFirst read,
                   const std::function<void(std::string_view on_disk)> &inside = {}) {
  std::uint8_t rec[4] = {};
  return SaveBoardRecord(dos, new_name, rec, read, [&](bool on_disk) {
    if (inside)
      inside(on_disk ? std::string_view(reinterpret_cast<const char *>(rec), 4) : "");
    std::copy(kNew, kNew + 4, rec);
    return true;
  });
}

// A save replaces the record whole when it commits, keeps its permission
// bits, and leaves nothing beside it but the record's lock file.
TEST(SaveBoardRecordTest, ReplaceIsWholeAndKeepsPermissions) {
  FakeReset();
  TempDir t;
  t.Write("rec", "old!");
  chmod(t.File("rec").c_str(), 0640);
  std::string seen;
  ASSERT_TRUE(SaveNew(t.Path() + "\\REC", "", ReadFirst::IfThere, [&](std::string_view on_disk) {
                seen = on_disk;
              }).Ok());
  EXPECT_EQ(seen, "old!");
  EXPECT_EQ(t.Read("rec"), "new!");
  struct stat st;
  ASSERT_EQ(stat(t.File("rec").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{".REC.lock", "rec"}));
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
  for (const char *name : {"dir", "nodir/rec"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SaveNew(t.File(name), "", ReadFirst::IfThere,
                      [](std::string_view) { ADD_FAILURE() << "filled all the same"; }),
              FileStatus::Os(std::string(name) == "dir" ? EISDIR : ENOENT));
  }
  EXPECT_EQ(Entries(t.File("dir")), std::vector<std::string>{});
}

// A save whose write fails (the disk full) leaves the old record and no new
// file beside it.
TEST(SaveBoardRecordTest, FailedReplaceLeavesTheOldRecord) {
  FakeReset();
  TempDir t;
  t.Write("rec", "old!");
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 2; // the disk is full after two bytes
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tiny);
  FileStatus st = SaveNew(t.File("rec"), "", ReadFirst::No);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(st, FileStatus::Os(EFBIG));
  EXPECT_EQ(t.Read("rec"), "old!");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{".REC.lock", "rec"}));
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

// The save's frame: the record's lock is held against other nodes and
// hang-ups are held off for as long as the record is held.
TEST(SaveBoardRecordTest, LocksTheRecordAndHoldsOffHangUpsWhileItIsSaved) {
  FakeReset();
  TempDir t;
  ASSERT_EQ(chmod(t.Path().c_str(), 02770), 0); // a GFILES the board's group shares
  bool filled = false;
  EXPECT_TRUE(SaveNew(t.Path() + "\\Message.QND", "Message.qnd", ReadFirst::IfThere,
                      [&](std::string_view on_disk) {
                        filled = true;
                        EXPECT_EQ(on_disk, "") << "no record yet";
                        EXPECT_EQ(Fake.CriticalDepth, 1);
                        int other = open(t.File(".MESSAGE.QND.lock").c_str(), O_RDWR);
                        ASSERT_GE(other, 0);
                        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0)
                            << "another node could take the lock";
                        close(other);
                      })
                  .Ok());
  EXPECT_TRUE(filled);
  EXPECT_EQ(Fake.CriticalDepth, 0);
  int other = open(t.File(".MESSAGE.QND.lock").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock stayed";
  close(other);
  struct stat st;
  ASSERT_EQ(stat(t.File(".MESSAGE.QND.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u) << "every user of the board's group may lock";

  EXPECT_EQ(SaveNew(t.Path() + "\\NODIR\\Message.QND", "Message.qnd", ReadFirst::No),
            FileStatus::Os(ENOENT));
  EXPECT_EQ(Fake.CriticalDepth, 0) << "the hold on hang-ups is let go on a failure too";
}

// What was gathered goes out before the lock is taken; what the save prints
// under the lock waits, whatever asks for a flush meanwhile, until a flush
// after the lock is released.
TEST(SaveBoardRecordTest, OutputGoesBeforeTheLockAndIsHeldWhileItIsTaken) {
  FakeReset();
  TempDir t;
  WriteOut("Saving...\r\n");
  ASSERT_TRUE(
      SaveNew(t.Path() + "\\Message.QND", "Message.qnd", ReadFirst::No, [](std::string_view) {
        EXPECT_EQ(Fake.Writes, 1u);
        WriteOut("Saved...\r\n");
        FlushOut();
        EXPECT_EQ(Fake.Writes, 1u) << "written to the caller under the lock";
      }).Ok());
  EXPECT_EQ(Fake.Writes, 1u);
  FlushOut();
  EXPECT_EQ(Fake.Writes, 2u);
  EXPECT_EQ(Fake.Output, "Saving...\r\nSaved...\r\n");
  EXPECT_EQ(t.Read("Message.qnd"), "new!") << "a record made anew takes the save's spelling";
}

// The save replaces the very file that a load of the same DOS name opens,
// whatever its spelling, and every spelling of one record takes one lock.
TEST(SaveBoardRecordTest, SavesTheFileTheLoadShows) {
  struct Case {
    std::vector<std::string> There; // files in GFILES before the save
    std::string Saved;              // the one that gets the new record
  } cases[] = {
      {{"message.qnd"}, "message.qnd"},
      {{"MESSAGE.QND"}, "MESSAGE.QND"},
      {{"MESSAGE.QND", "Message.QND"}, "Message.QND"},
      {{}, "Message.qnd"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Saved);
    FakeReset();
    TempDir t;
    for (const std::string &n : c.There)
      t.Write(n, "old!");
    const std::string dos = t.Path() + "\\Message.QND";
    std::uint8_t rec[4] = {};
    {
      RecFile f;
      if (RecOpen(f, dos, 4, IfMissing::Quiet).Ok()) {
        EXPECT_EQ(f.Path, t.File(c.Saved));
      }
    }
    ASSERT_TRUE(SaveNew(dos, "Message.qnd", ReadFirst::IfThere).Ok());
    EXPECT_EQ(t.Read(c.Saved), "new!");
    RecFile f;
    ASSERT_TRUE(RecOpen(f, dos, 4).Ok());
    ASSERT_TRUE(RecRead(f, rec).Ok());
    EXPECT_EQ(std::string(rec, rec + 4), "new!") << "the next load sees the save";
  }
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
