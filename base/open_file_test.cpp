#include "base/open_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/unit.h"

namespace {

// A user that is neither root nor the one these tests run as.
constexpr uid_t kStranger = 4242;

// Runs fn in a child as uid and gid (with the supplementary groups), and
// gives its exit code; 99 when the child cannot become that user.
int AsUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<int()> &fn) {
  pid_t pid = fork();
  if (pid < 0)
    return 98;
  if (pid == 0) {
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
      _exit(99);
    _exit(fn());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return 97;
  return WEXITSTATUS(status);
}

// What an open gives: the status, and the bytes read when it opened.
struct Opened {
  FileStatus St;
  std::string Bytes;
};
Opened OpenAndRead(const std::string &path, OpenFor how = OpenFor::Reading) {
  NamedFile f = OpenNamedFile(path, how, IfMissing::Quiet);
  Opened o{f.Status, ""};
  if (f.Fd.Valid()) {
    char buf[64];
    ssize_t n = pread(f.Fd.Get(), buf, sizeof buf, 0);
    if (n > 0)
      o.Bytes.assign(buf, static_cast<std::size_t>(n));
  }
  return o;
}

// Makes a symbolic link at link to target, owned by uid (root may give it away).
void Link(const std::string &target, const std::string &link, uid_t uid) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  if (uid != geteuid()) {
    ASSERT_EQ(lchown(link.c_str(), uid, static_cast<gid_t>(-1)), 0) << link;
  }
}

TEST(OpenNamedFileTest, OnlyARegularFileOpens) {
  TempDir t;
  t.Write("rec", "bytes");
  t.Mkdir("dir");
  ASSERT_EQ(mkfifo(t.File("fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/null", t.File("null").c_str()), 0);
  struct Case {
    const char *Name;
    FileStatus Want;
  } cases[] = {
      {"rec", {}},
      {"missing", FileStatus::Os(ENOENT)},
      {"nodir/rec", FileStatus::Os(ENOENT)},
      {"rec/", FileStatus::Os(ENOTDIR)},
      {"dir", FileStatus::Os(EISDIR)},
      {"dir/", FileStatus::Os(EISDIR)},
      // A FIFO with no writer would hold a blocking open or read for ever.
      {"fifo", FileStatus::Os(kRefusedErrno)},
      // The test's own link is followed, to a device.
      {"null", FileStatus::Os(kRefusedErrno)},
  };
  for (OpenFor how : {OpenFor::Reading, OpenFor::Update, OpenFor::Append}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(static_cast<int>(how)));
      NamedFile f = OpenNamedFile(t.File(c.Name), how, IfMissing::Quiet);
      EXPECT_EQ(f.Status, c.Want);
      const int fd = f.Fd.Get();
      if (c.Want.Ok()) {
        ASSERT_GE(fd, 0);
        int fl = fcntl(fd, F_GETFL);
        EXPECT_EQ(fl & O_ACCMODE, how == OpenFor::Reading ? O_RDONLY : O_RDWR);
        EXPECT_EQ(how == OpenFor::Append, (fl & O_APPEND) != 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(f.Path, t.File(c.Name));
        EXPECT_TRUE(S_ISREG(f.Stat.st_mode));
      } else {
        EXPECT_EQ(fd, -1);
      }
    }
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OpenNamedFileTest, OwnLinksAreFollowedEvenInAChainAndLoopsEnd) {
  TempDir t;
  t.Mkdir("shared");
  t.Write("shared/rec", "shared bytes");
  ASSERT_EQ(symlink("shared/rec", t.File("rel").c_str()), 0);
  ASSERT_EQ(symlink(t.File("rel").c_str(), t.File("abs").c_str()), 0);
  ASSERT_EQ(symlink("gone", t.File("dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", t.File("loop").c_str()), 0);
  EXPECT_EQ(OpenAndRead(t.File("rel")).Bytes, "shared bytes");
  EXPECT_EQ(OpenAndRead(t.File("abs")).Bytes, "shared bytes");
  EXPECT_EQ(OpenAndRead(t.File("dangling")).St, FileStatus::Os(ENOENT));
  EXPECT_EQ(OpenAndRead(t.File("loop")).St, FileStatus::Os(ELOOP));

  FileEntry e = FindEntry(t.File("abs"));
  ASSERT_TRUE(e.Status().Ok());
  EXPECT_TRUE(e.Exists());
  EXPECT_EQ(e.Name(), "rec");
  EXPECT_EQ(e.Path(), t.File("shared/rec"));
  FileEntry d = FindEntry(t.File("dangling"));
  ASSERT_TRUE(d.Status().Ok());
  EXPECT_FALSE(d.Exists());
  EXPECT_EQ(d.Path(), t.File("gone"));
}

// Links of root and of the program's own user are followed; anyone else's is
// a file that cannot be opened, also at the end of a chain of good links.
TEST(OpenNamedFileTest, LinkOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another user";
  TempDir t;
  chmod(t.Path().c_str(), 0755);
  t.Write("secret", "secret bytes");
  chmod(t.File("secret").c_str(), 0644);
  ASSERT_NO_FATAL_FAILURE(Link(t.File("secret"), t.File("by_root"), 0));
  ASSERT_NO_FATAL_FAILURE(Link(t.File("secret"), t.File("by_nobody"), 65534));
  ASSERT_NO_FATAL_FAILURE(Link(t.File("secret"), t.File("by_stranger"), kStranger));
  ASSERT_NO_FATAL_FAILURE(Link(t.File("by_stranger"), t.File("root_to_stranger"), 0));

  EXPECT_EQ(OpenAndRead(t.File("by_root")).Bytes, "secret bytes");
  EXPECT_EQ(OpenAndRead(t.File("by_nobody")).St, FileStatus::Os(kRefusedErrno));
  EXPECT_EQ(OpenAndRead(t.File("by_stranger")).St, FileStatus::Os(kRefusedErrno));
  EXPECT_EQ(OpenAndRead(t.File("root_to_stranger")).St, FileStatus::Os(kRefusedErrno));
  FileEntry e = FindEntry(t.File("by_stranger"));
  EXPECT_EQ(e.Status(), FileStatus::Os(kRefusedErrno));
  EXPECT_EQ(e.Refusal(), "a symbolic link of user 4242, not followed");

  // As user 65534: its own link and root's are followed, the stranger's not.
  int code = AsUser(65534, 65534, {}, [&] {
    if (OpenAndRead(t.File("by_nobody")).Bytes != "secret bytes")
      return 1;
    if (OpenAndRead(t.File("by_root")).Bytes != "secret bytes")
      return 2;
    if (OpenAndRead(t.File("by_stranger")).St != FileStatus::Os(kRefusedErrno))
      return 3;
    return 0;
  });
  if (code == 99)
    GTEST_SKIP() << "cannot become user 65534";
  EXPECT_EQ(code, 0);
}

// The configuration is opened for reading only: one that root wrote with mode
// 0644 serves a program that runs as another user, who may not update it.
TEST(OpenNamedFileTest, ReadingNeedsNoWritePermission) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a child as another user";
  TempDir t;
  chmod(t.Path().c_str(), 0755);
  t.Write("BRAVIK.QNC", "config");
  chmod(t.File("BRAVIK.QNC").c_str(), 0644);
  int code = AsUser(65534, 65534, {}, [&] {
    if (OpenAndRead(t.File("BRAVIK.QNC")).Bytes != "config")
      return 1;
    if (OpenAndRead(t.File("BRAVIK.QNC"), OpenFor::Update).St != FileStatus::Os(EACCES))
      return 2;
    return 0;
  });
  if (code == 99)
    GTEST_SKIP() << "cannot become user 65534";
  EXPECT_EQ(code, 0);
}

TEST(OpenNamedFileTest, DeviceNodeInAFilesPlaceIsRefused) {
  TempDir t;
  if (mknod(t.File("dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  FileEntry e = FindEntry(t.File("dev"));
  EXPECT_EQ(e.Status(), FileStatus::Os(kRefusedErrno));
  EXPECT_EQ(e.Refusal(), "a device, not a regular file");
  EXPECT_EQ(OpenAndRead(t.File("dev"), OpenFor::Update).St, FileStatus::Os(kRefusedErrno));
}

} // namespace
