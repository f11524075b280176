#include "base/board_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/unit.h"

namespace {

std::string NoEnv(const char *) { return {}; }

int g_watched = 0;
void CountWatch() { ++g_watched; }

// Another node holds the record's lock: the save waits for it, watching the
// caller's line meanwhile, and gives up after the seconds it was given.
TEST(BoardFilesLockTest, AHeldLockIsWaitedForABoundedTime) {
  TempDir t;
  t.Write("Message.QND", "old!");
  BoardFiles files(NoEnv);
  {
    RecordSave first = files.TakeRecord(t.File("Message.QND"), "", true, LockWait{});
    ASSERT_TRUE(first.Status().Ok());
  }
  const int holder = open(t.File(".MESSAGE.QND.lock").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  g_watched = 0;
  RecordSave second = files.TakeRecord(t.File("message.qnd"), "", true, LockWait{1, CountWatch});
  EXPECT_EQ(second.Status(), FileStatus::Os(kLockTimeoutErrno));
  EXPECT_EQ(second.LockFd(), -1);
  EXPECT_GE(g_watched, 1) << "the line was not watched while the save waited";
  EXPECT_EQ(second.Replace(reinterpret_cast<const std::uint8_t *>("new!"), 4), second.Status());
  EXPECT_EQ(t.Read("Message.QND"), "old!");

  ASSERT_EQ(flock(holder, LOCK_UN), 0);
  RecordSave third = files.TakeRecord(t.File("Message.QND"), "", true, LockWait{1, CountWatch});
  EXPECT_TRUE(third.Status().Ok());
  close(holder);
}

// The lock file is the same for every spelling of the record's name and for
// every path that leads to it through a link: it stands beside the file.
TEST(BoardFilesLockTest, EveryPathToOneRecordTakesOneLock) {
  TempDir t;
  t.Mkdir("shared");
  t.Mkdir("a");
  t.Mkdir("b");
  t.Write("shared/Message.QND", "old!");
  ASSERT_EQ(symlink(t.File("shared/Message.QND").c_str(), t.File("a/Message.QND").c_str()), 0);
  ASSERT_EQ(symlink("../shared/Message.QND", t.File("b/MESSAGE.QND").c_str()), 0);
  BoardFiles files(NoEnv);
  RecordSave through_a = files.TakeRecord(t.File("a/Message.QND"), "", true, LockWait{});
  ASSERT_TRUE(through_a.Status().Ok());
  EXPECT_EQ(through_a.Path(), t.File("shared/Message.QND"));
  RecordSave through_b = files.TakeRecord(t.File("b/Message.QND"), "", true, LockWait{0, nullptr});
  EXPECT_EQ(through_b.Status(), FileStatus::Os(kLockTimeoutErrno));
  EXPECT_TRUE(t.Exists("shared/.MESSAGE.QND.lock"));
  EXPECT_FALSE(t.Exists("a/.MESSAGE.QND.lock"));
  EXPECT_FALSE(t.Exists("b/.MESSAGE.QND.lock"));
}

// A path with a NUL byte names no file, whatever stands where the NUL would
// cut it.
TEST(BoardFilesTest, PathWithANulNamesNoFile) {
  TempDir t;
  t.Write("secret", "secret");
  BoardFiles files(NoEnv);
  const std::string path = t.File("secret") + std::string("\0/Message.QND", 13);
  NamedFile f = files.Open(path, OpenFor::Reading, IfMissing::Quiet);
  EXPECT_EQ(f.Status, FileStatus::Os(ENOENT));
  EXPECT_FALSE(f.Fd.Valid());
  RecordSave s = files.TakeRecord(path, "Message.qnd", true, LockWait{});
  EXPECT_EQ(s.Status(), FileStatus::Os(ENOENT));
  EXPECT_EQ(t.Read("secret"), "secret");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"secret"}));
}

// A save replaces a file with set-id bits by one without them.
TEST(BoardFilesTest, ReplaceClearsSetIdBits) {
  TempDir t;
  t.Write("NEWS.QND", "old!");
  ASSERT_EQ(chmod(t.File("NEWS.QND").c_str(), 06664), 0);
  BoardFiles files(NoEnv);
  {
    RecordSave s = files.TakeRecord(t.File("NEWS.QND"), "", false, LockWait{});
    ASSERT_TRUE(s.Status().Ok());
    ASSERT_TRUE(s.Replace(reinterpret_cast<const std::uint8_t *>("new!"), 4).Ok());
  }
  struct stat st;
  ASSERT_EQ(stat(t.File("NEWS.QND").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(t.Read("NEWS.QND"), "new!");
}

} // namespace
