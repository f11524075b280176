#include "base/save_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace {

struct UmaskFor {
  explicit UmaskFor(mode_t m) : old(umask(m)) {}
  ~UmaskFor() { umask(old); }
  mode_t old;
};

// A save whose lock file went from its name while it was held (a sysop
// clearing "stale" locks, a restore, a GFILES moved and replaced) may have
// had another program saving beside it: it writes nothing there and starts
// again under the lock the names give now.
TEST(SaveRecordTest, ALockNoLongerAtItsNameStartsTheSaveAgain) {
  enum class Then { Removed, Replaced, DirectoryMoved };
  for (Then then : {Then::Removed, Then::Replaced, Then::DirectoryMoved}) {
    SCOPED_TRACE(static_cast<int>(then));
    TempDir t;
    t.Mkdir("g");
    t.Write("g/NEWS.QND", "old!");
    BoardFiles files(NoEnv);
    std::uint8_t rec[4] = {};
    std::vector<std::string> seen;
    FileStatus st =
        SaveRecord(files, t.File("g/NEWS.QND"), "", rec, ReadFirst::IfThere, [&](bool on_disk) {
          seen.emplace_back(on_disk ? std::string(rec, rec + 4) : "");
          if (seen.size() == 1) {
            if (then == Then::Removed) {
              unlink(t.File("g/.NEWS.QND.lock").c_str());
            } else if (then == Then::Replaced) {
              t.Write("g/.lock.new", "");
              rename(t.File("g/.lock.new").c_str(), t.File("g/.NEWS.QND.lock").c_str());
            } else {
              rename(t.File("g").c_str(), t.File("g.old").c_str());
              t.Mkdir("g");
              t.Write("g/NEWS.QND", "oth!");
            }
          }
          std::copy_n("new!", 4, rec);
          return true;
        });
    EXPECT_TRUE(st.Ok());
    if (then == Then::DirectoryMoved) {
      EXPECT_EQ(seen, (std::vector<std::string>{"old!", "oth!"}));
      EXPECT_EQ(t.Read("g.old/NEWS.QND"), "old!") << "saved into the directory moved away";
      EXPECT_EQ(Entries(t.File("g.old")), (std::vector<std::string>{".NEWS.QND.lock", "NEWS.QND"}));
    } else {
      EXPECT_EQ(seen, (std::vector<std::string>{"old!", "old!"}));
    }
    EXPECT_EQ(t.Read("g/NEWS.QND"), "new!");
    EXPECT_EQ(Entries(t.File("g")), (std::vector<std::string>{".NEWS.QND.lock", "NEWS.QND"}));
  }
}

// A lock file gets its permissions from the directory: whoever may make
// files there may open it, whatever the maker's umask.
TEST(SaveRecordTest, ALockFileIsOpenToWhoeverTheDirectoryLetsIn) {
  const struct {
    mode_t Dir, Lock;
  } cases[] = {{0700, 0600},  {0755, 0600}, {02770, 0660},
               {02775, 0660}, {0777, 0666}, {01777, 0666}};
  UmaskFor mask(077);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Dir);
    TempDir t;
    ASSERT_EQ(chmod(t.Path().c_str(), c.Dir), 0);
    BoardFiles files(NoEnv);
    std::uint8_t rec[4] = {'n', 'e', 'w', '!'};
    ASSERT_TRUE(SaveRecord(files, t.File("NEWS.QND"), "", rec, ReadFirst::No, [](bool) {
                  return true;
                }).Ok());
    struct stat st;
    ASSERT_EQ(stat(t.File(".NEWS.QND.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.Lock);
  }
}

// Root's first record in a GFILES its group shares is the board's: of
// GFILES's owner and group, readable and writable by the group, whatever
// root's umask (a board that runs its doors as root with umask 077).
TEST(SaveRecordTest, RootsFirstRecordIsTheBoardsWhateverTheUmask) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  UmaskFor mask(077);
  TempDir t;
  ASSERT_EQ(chown(t.Path().c_str(), 4242, 4243), 0);
  ASSERT_EQ(chmod(t.Path().c_str(), 02770), 0);
  BoardFiles files(NoEnv);
  std::uint8_t rec[4] = {'n', 'e', 'w', '!'};
  ASSERT_TRUE(
      SaveRecord(files, t.File("Message.QND"), "Message.qnd", rec, ReadFirst::IfThere, [](bool) {
        return true;
      }).Ok());
  for (const char *name : {"Message.qnd", ".MESSAGE.QND.lock"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(stat(t.File(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4243u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
  }
}

// What stands at the lock file's name is used only when it is plainly a lock
// file: a link, a second name of another file, a directory or a FIFO is
// refused, the save fails as a lock that cannot be had, and the file that
// stands there keeps its owner, group and mode (a root save would otherwise
// hand an outside file to the board).
TEST(SaveRecordTest, WhatIsNoPlainLockFileIsRefusedAndLeftAsItIs) {
  enum class At { SymbolicLink, HardLink, Directory, Fifo };
  for (At at : {At::SymbolicLink, At::HardLink, At::Directory, At::Fifo}) {
    SCOPED_TRACE(static_cast<int>(at));
    TempDir t;
    t.Mkdir("g");
    t.Write("g/Message.QND", "old!");
    t.Write("outside", "mine");
    const std::string lock = t.File("g/.MESSAGE.QND.lock");
    ASSERT_EQ(chmod(t.File("outside").c_str(), 0604), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(t.File("outside").c_str(), 4242, 4242), 0);
    }
    if (at == At::SymbolicLink)
      ASSERT_EQ(symlink(t.File("outside").c_str(), lock.c_str()), 0);
    else if (at == At::HardLink)
      ASSERT_EQ(link(t.File("outside").c_str(), lock.c_str()), 0);
    else if (at == At::Directory)
      ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
    else
      ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    struct stat before, after;
    ASSERT_EQ(lstat(t.File("outside").c_str(), &before), 0);
    BoardFiles files(NoEnv);
    std::uint8_t rec[4] = {};
    bool filled = false;
    FileStatus st = SaveRecord(files, t.File("g/Message.QND"), "", rec, ReadFirst::IfThere,
                               [&](bool) { return filled = true; });
    EXPECT_EQ(st, FileStatus::Os(at == At::Directory ? EISDIR : kRefusedErrno));
    EXPECT_FALSE(filled);
    EXPECT_EQ(t.Read("g/Message.QND"), "old!");
    ASSERT_EQ(lstat(t.File("outside").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

} // namespace
