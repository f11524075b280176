#include "base/replace.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include "base/map_path.h"
#include "base/open_file.h"
#include "tests/support/unit.h"

namespace {

const std::uint8_t kNew[4] = {'n', 'e', 'w', '!'};

// The new file takes the old one's place with its mode, group and owner
// (root may give a file away, so the owner is checked when running as root).
TEST(FileReplaceTest, OldFileStaysUntilCommitThenNewTakesItsModeAndOwner) {
  TempDir t;
  t.Write("rec", "old!");
  chmod(t.File("rec").c_str(), 0604);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(t.File("rec").c_str(), 65534, 65534), 0);
  }
  struct stat old_st;
  ASSERT_EQ(stat(t.File("rec").c_str(), &old_st), 0);
  FileReplace r;
  ASSERT_TRUE(r.Begin(t.File("rec")).Ok());
  ASSERT_TRUE(r.Write(kNew, 4).Ok());
  EXPECT_EQ(t.Read("rec"), "old!") << "replaced before the commit";
  EXPECT_EQ(Entries(t.Path()).size(), 2u) << "the temporary file is beside it";
  ASSERT_TRUE(r.Commit().Ok());
  EXPECT_FALSE(r.Active());
  struct stat now;
  ASSERT_EQ(stat(t.File("rec").c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & 07777, 0604u);
  EXPECT_EQ(now.st_gid, old_st.st_gid);
  EXPECT_EQ(now.st_uid, old_st.st_uid);
  EXPECT_EQ(t.Read("rec"), "new!");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"rec"}));
}

TEST(FileReplaceTest, NewFileGetsTheUmasksMode) {
  TempDir t;
  mode_t old = umask(027);
  FileReplace r;
  FileStatus st = r.Begin(t.File("NEW.QNC"));
  if (st.Ok())
    st = r.Write(kNew, 4);
  if (st.Ok())
    st = r.Commit();
  umask(old);
  ASSERT_TRUE(st.Ok()) << st.Errno();
  struct stat s;
  ASSERT_EQ(stat(t.File("NEW.QNC").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0640u);
}

// A replace that is dropped, or whose write fails, leaves the old file and
// removes its temporary file.
TEST(FileReplaceTest, DroppedOrFailedReplaceLeavesTheOldFile) {
  TempDir t;
  t.Write("rec", "old!");
  {
    FileReplace r;
    ASSERT_TRUE(r.Begin(t.File("rec")).Ok());
    ASSERT_TRUE(r.Write(kNew, 4).Ok());
  }
  EXPECT_EQ(t.Read("rec"), "old!");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"rec"}));

  // A file size limit of two bytes makes the write fail part-way, like a
  // disk that fills up.
  FileReplace r;
  ASSERT_TRUE(r.Begin(t.File("rec")).Ok());
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 2;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tiny);
  FileStatus st = r.Write(kNew, 4);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(st, FileStatus::Os(EFBIG));
  EXPECT_FALSE(r.Active());
  EXPECT_EQ(r.Commit(), FileStatus::Os(EBADF));
  EXPECT_EQ(t.Read("rec"), "old!");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"rec"}));
}

TEST(FileReplaceTest, RefusesWhatIsNoRegularFileOrHasNoDirectory) {
  TempDir t;
  t.Mkdir("dir");
  ASSERT_EQ(mkfifo(t.File("fifo").c_str(), 0666), 0);
  FileReplace r;
  EXPECT_EQ(r.Begin(t.File("dir")), FileStatus::Os(EISDIR));
  EXPECT_EQ(r.Begin(t.File("dir") + "/"), FileStatus::Os(EISDIR));
  EXPECT_EQ(r.Begin(t.File("fifo")), FileStatus::Os(kRefusedErrno));
  EXPECT_EQ(r.Begin(t.File("nodir/rec")), FileStatus::Os(ENOENT));
  EXPECT_EQ(r.Begin(""), FileStatus::Os(ENOENT));
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"dir", "fifo"}));
}

// A file this user may not write is refused, though the directory would let
// a rename through. Root may write anything, so the check runs as nobody.
TEST(FileReplaceTest, RefusesAReadOnlyFileInAWritableDirectory) {
  TempDir t;
  t.Write("BRAVIK.QNC", "old!");
  chmod(t.File("BRAVIK.QNC").c_str(), 0444);
  chmod(t.Path().c_str(), 0777);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(99);
    FileReplace r;
    FileStatus st = r.Begin(t.File("BRAVIK.QNC"));
    _exit(st == FileStatus::Os(EACCES) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99)
    GTEST_SKIP() << "cannot become user 65534";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only file was not refused";
  EXPECT_EQ(t.Read("BRAVIK.QNC"), "old!");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"BRAVIK.QNC"}));
}

TEST(FileReplaceTest, SymbolicLinkStaysALink) {
  TempDir t;
  t.Mkdir("real");
  t.Write("real/rec", "old!");
  ASSERT_EQ(symlink(t.File("real/rec").c_str(), t.File("rec").c_str()), 0);
  FileReplace r;
  ASSERT_TRUE(r.Begin(t.File("rec")).Ok());
  ASSERT_TRUE(r.Write(kNew, 4).Ok());
  ASSERT_TRUE(r.Commit().Ok());
  struct stat st;
  ASSERT_EQ(lstat(t.File("rec").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(t.Read("real/rec"), "new!");
}

// A link that another user planted is refused, and what it points to stays.
TEST(FileReplaceTest, PlantedLinkIsRefusedAndItsTargetStays) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another user";
  TempDir t;
  t.Write("victim", "victim");
  ASSERT_EQ(symlink(t.File("victim").c_str(), t.File("BRAVIK.QNC").c_str()), 0);
  ASSERT_EQ(lchown(t.File("BRAVIK.QNC").c_str(), 4242, 4242), 0);
  FileReplace r;
  EXPECT_EQ(r.Begin(t.File("BRAVIK.QNC")), FileStatus::Os(kRefusedErrno));
  EXPECT_FALSE(r.Active());
  EXPECT_EQ(t.Read("victim"), "victim");
  EXPECT_EQ(Entries(t.Path()), (std::vector<std::string>{"BRAVIK.QNC", "victim"}));
}

// The new file takes the place of the entry that Begin checked, through the
// directory it holds: a directory moved and another put under its name, or a
// link put in the file's place, cannot lead the commit elsewhere.
TEST(FileReplaceTest, NewFileGoesWhereTheCheckWasMade) {
  TempDir t;
  t.Mkdir("gfiles");
  t.Write("gfiles/rec", "old!");
  FileReplace r;
  ASSERT_TRUE(r.Begin(t.File("gfiles/rec")).Ok());
  ASSERT_TRUE(r.Write(kNew, 4).Ok());
  ASSERT_EQ(rename(t.File("gfiles").c_str(), t.File("moved").c_str()), 0);
  t.Mkdir("elsewhere");
  t.Write("elsewhere/rec", "else");
  ASSERT_EQ(symlink(t.File("elsewhere").c_str(), t.File("gfiles").c_str()), 0);
  ASSERT_TRUE(r.Commit().Ok());
  EXPECT_EQ(t.Read("moved/rec"), "new!");
  EXPECT_EQ(t.Read("elsewhere/rec"), "else");
  EXPECT_EQ(Entries(t.File("moved")), (std::vector<std::string>{"rec"}));

  t.Write("victim", "victim");
  ASSERT_TRUE(r.Begin(t.File("moved/rec")).Ok());
  ASSERT_TRUE(r.Write(kNew, 4).Ok());
  ASSERT_EQ(unlink(t.File("moved/rec").c_str()), 0);
  ASSERT_EQ(symlink(t.File("victim").c_str(), t.File("moved/rec").c_str()), 0);
  ASSERT_TRUE(r.Commit().Ok());
  EXPECT_EQ(t.Read("victim"), "victim");
  struct stat st;
  ASSERT_EQ(lstat(t.File("moved/rec").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link, not the file it named, was replaced";
}

// A record of a board's group stays of that group when a node of another
// user of the group replaces it, so every node can go on replacing it. No
// set-group-id directory helps here: each node's own group is another one.
TEST(FileReplaceTest, GroupStaysForEveryNodeOfTheGroup) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run nodes as other users";
  constexpr gid_t kBoard = 4300;
  TempDir t;
  chmod(t.Path().c_str(), 0777);
  t.Write("Message.QND", "old!");
  ASSERT_EQ(chown(t.File("Message.QND").c_str(), 0, kBoard), 0);
  ASSERT_EQ(chmod(t.File("Message.QND").c_str(), 0664), 0);
  for (uid_t node : {4301u, 4302u}) {
    SCOPED_TRACE("node of user " + std::to_string(node));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      gid_t groups[] = {kBoard};
      if (setgroups(1, groups) != 0 || setgid(node) != 0 || setuid(node) != 0)
        _exit(99);
      FileReplace r;
      FileStatus st = r.Begin(t.File("Message.QND"));
      if (st.Ok())
        st = r.Write(kNew, 4);
      if (st.Ok())
        st = r.Commit();
      _exit(st.Ok() ? 0 : 100 + st.Errno());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99)
      GTEST_SKIP() << "cannot become user " << node;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed";
    struct stat st;
    ASSERT_EQ(stat(t.File("Message.QND").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kBoard);
    EXPECT_EQ(st.st_uid, node) << "only root may give the new file away";
    EXPECT_EQ(st.st_mode & 07777, 0664u);
  }
}

volatile std::sig_atomic_t g_hups = 0;
void CountHup(int) { g_hups = g_hups + 1; }

// A signal that comes while it is held is delivered when the hold ends, and
// the mask is then as it was.
TEST(SignalHoldTest, HangUpWaitsForTheEndOfTheHold) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = CountHup;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, &old);
  sigset_t before, during, after;
  sigprocmask(SIG_BLOCK, nullptr, &before);
  g_hups = 0;
  {
    SignalHold hold;
    raise(SIGHUP);
    EXPECT_EQ(g_hups, 0);
    sigprocmask(SIG_BLOCK, nullptr, &during);
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP})
      EXPECT_TRUE(sigismember(&during, s)) << strsignal(s);
  }
  EXPECT_EQ(g_hups, 1);
  sigprocmask(SIG_BLOCK, nullptr, &after);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP})
    EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << strsignal(s);
  sigaction(SIGHUP, &old, nullptr);
}

} // namespace
