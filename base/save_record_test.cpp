#include "base/save_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/unit.h"

namespace {

std::string NoEnv(const char *) { return {}; }

// Notes what the save asks of its program, and checks that the lock is held
// between Taken and Released and free after.
struct Recorder final : SaveHooks {
  std::string Lock; // the lock file's path
  mutable std::vector<std::string> Calls;
  bool HeldByAnother() const {
    const int fd = open(Lock.c_str(), O_RDWR);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0)
      close(fd);
    return held;
  }
  void Taking() const override { Calls.push_back("taking"); }
  void Taken(int lock_fd) const override {
    Calls.push_back(lock_fd >= 0 && HeldByAnother() ? "taken, locked" : "taken");
  }
  void Released(int lock_fd) const override {
    Calls.push_back(lock_fd >= 0 && !HeldByAnother() ? "released, free" : "released");
  }
};

// The one save of both programs: the record read under the lock is what fill
// sees, what it leaves is written, and the program's hooks frame the lock.
TEST(SaveRecordTest, ReadsUnderTheLockWritesWhatFillLeavesAndFramesTheLock) {
  TempDir t;
  t.Write("Message.QND", "old!");
  BoardFiles files(NoEnv);
  Recorder hooks;
  hooks.Lock = t.File(".MESSAGE.QND.lock");
  std::uint8_t rec[4] = {};
  std::string seen;
  FileStatus st = SaveRecord(
      files, t.File("Message.QND"), "Message.qnd", rec, ReadFirst::IfThere,
      [&](bool on_disk) {
        hooks.Calls.push_back(on_disk ? "fill, on disk" : "fill");
        seen.assign(rec, rec + 4);
        std::copy_n("new!", 4, rec);
        return true;
      },
      hooks);
  EXPECT_TRUE(st.Ok());
  EXPECT_EQ(seen, "old!");
  EXPECT_EQ(t.Read("Message.QND"), "new!");
  EXPECT_EQ(hooks.Calls, (std::vector<std::string>{"taking", "taken, locked", "fill, on disk",
                                                   "released, free"}));

  // fill may leave the file as it is; ReadFirst::No never reads it.
  hooks.Calls.clear();
  EXPECT_TRUE(SaveRecord(
                  files, t.File("Message.QND"), "", rec, ReadFirst::No,
                  [&](bool on_disk) {
                    hooks.Calls.push_back(on_disk ? "fill, on disk" : "fill");
                    return false;
                  },
                  hooks)
                  .Ok());
  EXPECT_EQ(t.Read("Message.QND"), "new!");
  EXPECT_EQ(hooks.Calls[2], "fill");
}

// A record cut short is not written over, and fill is not asked; the
// installer's save (the default hooks) fails the same way.
TEST(SaveRecordTest, AShortRecordFailsTheSaveAndIsLeftAsItIs) {
  TempDir t;
  t.Write("NEWS.QND", "ol");
  BoardFiles files(NoEnv);
  std::uint8_t rec[4] = {};
  bool filled = false;
  FileStatus st = SaveRecord(files, t.File("NEWS.QND"), "", rec, ReadFirst::IfThere,
                             [&](bool) { return filled = true; });
  EXPECT_TRUE(st.IsPastEnd());
  EXPECT_FALSE(filled);
  EXPECT_EQ(t.Read("NEWS.QND"), "ol");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{".NEWS.QND.lock", "NEWS.QND"}));
}

// What failed under the lock is handed back once the lock is gone, with the
// path and the reason, for the system log.
TEST(RecordSaveTest, ReleaseGivesWhatWasNotedUnderTheLock) {
  TempDir t;
  t.Write("NEWS.QND", "ol");
  BoardFiles files(NoEnv);
  RecordSave s = files.TakeRecord(t.File("NEWS.QND"), "", true, LockWait{});
  ASSERT_TRUE(s.Status().Ok());
  std::uint8_t rec[4];
  EXPECT_TRUE(s.Read(rec, 4).IsPastEnd());
  EXPECT_EQ(s.Release(), (std::vector<std::string>{"cannot read " + t.File("NEWS.QND") +
                                                   ": shorter than its 4 bytes, left as it is"}));
  EXPECT_EQ(s.LockFd(), -1);
  EXPECT_EQ(s.Release(), std::vector<std::string>{}) << "given once";
}

} // namespace
