// The board's files on a shared machine, each case on the real door or
// installer, as root and as members and an outsider of one group where the
// case needs them:
//
//   two GFILES linked to one record     every save through either is kept
//   an outsider's lock on GFILES        holds up no save
//   a node that holds the lock, stalled the others wait, and a caller who
//                                       hangs up meanwhile ends his door at once
//   a record the door may only write    kept, the call ends with error 013
//   two spellings of the record         the save lands where the load looked
//   a root link moved into the record's neither shown nor written, for the door
//   place in a directory others write   and for bravinst
//   a NUL in a configured path          names no file
//   a record damaged under the lock     left as it is: no "Saved...", error 100
//   a first record made by root         of GFILES's owner and group
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/records.h"
#include "support/run_error.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 10s;

// The board's group and users for the cases that run as root.
constexpr int kBoardGroup = 7000;
constexpr int kMemberA = 7001;
constexpr int kMemberB = 7002;
constexpr int kOutsider = 7003;

const std::vector<std::string> kOldLines = {"old one", "old two", "old three", "old four",
                                            "old five"};

// Keys of a whole call that saves text as its message.
std::string SavingKeys(const std::string &text) { return "Y" + text + "\rY N"; }

ProgramOptions AsUser(const TempBoard &b, int uid, int gid) {
  ProgramOptions o = DoorOptions(kDoorBin, b);
  o.AsUid = uid;
  o.AsGid = gid;
  return o;
}

// A board whose directories belong to root and the board's group, open to
// the group as a board of several users sets them up; GFILES is readable by
// everyone, as on a shared machine where it often is.
class GroupBoard : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root to run the door as several users";
    if (std::string why = NobodyUnavailable(b_.Path()); !why.empty())
      GTEST_SKIP() << why;
    b_.SetUp(Caller{});
    for (const std::string &p : {b_.Path(), b_.Data()})
      chmod(p.c_str(), 0755);
    ASSERT_EQ(chown(b_.GFiles().c_str(), 0, kBoardGroup), 0);
    ASSERT_EQ(chmod(b_.GFiles().c_str(), 02775), 0);
    for (const char *name : {"BRAVIK.QNC", "CHAIN.TXT"})
      chmod(b_.File(name).c_str(), 0644);
    b_.Write(Message(), MessageRecord(kOldLines));
    for (const std::string &p : {Message(), b_.GFiles() + "/TODAY.LOG"}) {
      ASSERT_EQ(chown(p.c_str(), 0, kBoardGroup), 0);
      ASSERT_EQ(chmod(p.c_str(), 0664), 0);
    }
  }
  std::string Message() const { return b_.GFiles() + "/Message.QND"; }
  TempBoard b_;
};

// ---- several boards, several users -------------------------------------------

// Two boards whose GFILES each hold a link to one shared Message.QND: the
// saves through both are serialised by one lock beside the shared file, so
// none is lost. Four saves at once leave the newest old line and all four.
TEST(SharedRecord, SavesThroughTwoLinkedGFilesAreAllKept) {
  TempBoard a;
  TempBoard b;
  TempDir shared;
  const std::string record = shared.File("Message.QND");
  shared.Write("Message.QND", MessageRecord(kOldLines));
  for (TempBoard *board : {&a, &b}) {
    board->SetUp(Caller{});
    ASSERT_EQ(symlink(record.c_str(), (board->GFiles() + "/Message.QND").c_str()), 0);
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    shared.Write("Message.QND", MessageRecord(kOldLines));
    std::vector<std::string> texts;
    std::vector<PipedRun> runs(4);
    std::vector<std::thread> nodes;
    for (int n = 0; n < 4; ++n) {
      texts.push_back("node " + std::to_string(n) + " round " + std::to_string(round));
      nodes.emplace_back([&, n] {
        runs[n] = RunPiped(DoorOptions(kDoorBin, n % 2 == 0 ? a : b), SavingKeys(texts[n]));
      });
    }
    for (std::thread &t : nodes)
      t.join();
    for (const PipedRun &r : runs) {
      EXPECT_EQ(r.Code, 0) << Escape(r.Output);
      EXPECT_NE(r.Output.find("Saving...\r\nSaved...\r\n"), std::string::npos) << Escape(r.Output);
    }
    const MessageFields m = ParseMessage(shared.Read("Message.QND"));
    ASSERT_EQ(m.Size, 1282u);
    EXPECT_EQ(m.Lines[0], "old five") << Show(m);
    EXPECT_EQ(std::set<std::string>(m.Lines.begin() + 1, m.Lines.end()),
              std::set<std::string>(texts.begin(), texts.end()))
        << Show(m);
  }
  EXPECT_EQ(EntriesBesideLocks(a.GFiles()), (std::vector<std::string>{"Message.QND", "TODAY.LOG"}));
  EXPECT_EQ(Entries(shared.Path()), (std::vector<std::string>{".MESSAGE.QND.lock", "Message.QND"}));
}

// Members of the board's group save one after the other, the first making
// the lock; a local user outside the group who holds a lock on GFILES and
// would lock the lock file too holds up none of them.
TEST_F(GroupBoard, MembersSaveAndAnOutsidersLocksHoldUpNone) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t outsider = fork();
  if (outsider == 0) {
    close(ready[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kOutsider) != 0 || setuid(kOutsider) != 0)
      _exit(1);
    const int dir = open(b_.GFiles().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || flock(dir, LOCK_EX) != 0)
      _exit(2);
    // The lock file comes with the first save; it is tried again and again.
    for (;;) {
      const int lock = open((b_.GFiles() + "/.MESSAGE.QND.lock").c_str(), O_RDONLY);
      if (lock >= 0 && flock(lock, LOCK_EX) == 0)
        _exit(3);
      if (write(ready[1], "r", 1) != 1)
        _exit(4);
      usleep(1000);
    }
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the outsider did not get the directory's lock";

  int n = 0;
  for (int uid : {kMemberA, kMemberB, kMemberA}) {
    SCOPED_TRACE("member " + std::to_string(uid));
    const std::string text = "save " + std::to_string(n++) + " by " + std::to_string(uid);
    PipedRun r = RunPiped(AsUser(b_, uid, kBoardGroup), SavingKeys(text));
    EXPECT_EQ(r.Code, 0) << Escape(r.Output);
    EXPECT_NE(r.Output.find("Saved...\r\n"), std::string::npos) << Escape(r.Output);
    EXPECT_EQ(ParseMessage(b_.Read(Message())).Lines[4], text);
  }
  int status = 0;
  EXPECT_EQ(waitpid(outsider, &status, WNOHANG), 0) << "the outsider took the record's lock";
  kill(outsider, SIGKILL);
  waitpid(outsider, &status, 0);
  close(ready[0]);

  struct stat st;
  ASSERT_EQ(stat((b_.GFiles() + "/.MESSAGE.QND.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kBoardGroup));
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat(Message().c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kBoardGroup)) << "the record left the board's group";
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// Another node holds the record's lock and does not let it go (stopped, or
// its disk hangs): the saving door waits, and when its caller hangs up
// meanwhile it ends at once and changes nothing.
TEST(StalledHolder, CallerWhoHangsUpWhileTheSaveWaitsEndsAtOnce) {
  TempBoard b;
  b.SetUp(Caller{});
  const std::string message = b.GFiles() + "/Message.QND";
  b.Write(message, MessageRecord(kOldLines));
  const int holder =
      open((b.GFiles() + "/.MESSAGE.QND.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  Call call(b);
  ASSERT_TRUE(call.Play({{"Write Message For Next Users? ", ""},
                         {"[Y/N]: ", "Y"},
                         {"Enter Message [71 chars]: \r\n", "never saved\r"},
                         {"Is this what you want? [Y/N]: ", "Y"},
                         {"Saving...\r\n", ""}}));
  std::this_thread::sleep_for(300ms);
  PtySession &s = call.Session();
  EXPECT_FALSE(s.Exited()) << "the save did not wait for the lock:\n" << s.Transcript();
  s.CloseMaster();
  EXPECT_EQ(s.WaitExit(5s), 0) << "the door went on waiting after the hang-up";
  EXPECT_EQ(b.Read(message), MessageRecord(kOldLines));
  EXPECT_EQ(EntriesBesideLocks(b.GFiles()), (std::vector<std::string>{"Message.QND", "TODAY.LOG"}));
  close(holder);
}

// ---- records the load and the save must agree on -------------------------------

// A record the door's user may write but not read is no missing record: the
// call ends with the run-time error of the failed open, the record intact.
TEST_F(GroupBoard, RecordTheDoorMayOnlyWriteIsKept) {
  ASSERT_EQ(chmod(Message().c_str(), 0620), 0);
  const std::string before = b_.Read(Message());
  Call call(AsUser(b_, kMemberA, kBoardGroup));
  PtySession &s = call.Session();
  EXPECT_EQ(s.WaitExit(kDeadline), 13) << s.Transcript();
  EXPECT_TRUE(EndsWithRunError(s.Output(), 13));
  EXPECT_EQ(s.Output().find("[No Message]"), std::string::npos);
  EXPECT_EQ(b_.Read(Message()), before);
}

// GFILES restored from DOS-era files holds the record in two spellings: the
// save replaces the one the load showed, so the next caller sees the message.
TEST(CaseVariant, SaveLandsWhereTheLoadLooked) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(b.GFiles() + "/MESSAGE.QND",
          MessageRecord({"dos 1", "dos 2", "dos 3", "dos 4", "dos 5"}));
  b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
  PipedRun first = RunPiped(DoorOptions(kDoorBin, b), SavingKeys("seen by the next caller"));
  ASSERT_EQ(first.Code, 0) << Escape(first.Output);
  ASSERT_NE(first.Output.find("old five"), std::string::npos) << Escape(first.Output);
  PipedRun next = RunPiped(DoorOptions(kDoorBin, b), "N N");
  EXPECT_NE(next.Output.find("seen by the next caller"), std::string::npos) << Escape(next.Output);
  EXPECT_EQ(ParseMessage(b.Read(b.GFiles() + "/MESSAGE.QND")).Lines[4], "dos 5");
}

// A record damaged while the caller typed (cut to 1281 bytes, holding what
// other nodes saved meanwhile) is not saved over with the record this door
// loaded: the call ends as a load of that file would, nothing written.
TEST(DamagedUnderLock, NoStaleRecordAndNoSaved) {
  TempBoard b;
  b.SetUp(Caller{});
  const std::string message = b.GFiles() + "/Message.QND";
  b.Write(message, MessageRecord(kOldLines));
  Call call(b);
  ASSERT_TRUE(call.Play({{"Write Message For Next Users? ", ""},
                         {"[Y/N]: ", "Y"},
                         {"Enter Message [71 chars]: \r\n", "mine\r"},
                         {"Is this what you want? [Y/N]: ", ""}}));
  const std::string damaged =
      MessageRecord({"old three", "old four", "old five", "node 2", "node 3"}).substr(0, 1281);
  b.Write(message, damaged);
  ASSERT_TRUE(call.Key("Y"));
  PtySession &s = call.Session();
  EXPECT_EQ(s.WaitExit(kDeadline), 100) << s.Transcript();
  EXPECT_TRUE(EndsWithRunError(s.Output(), 100));
  EXPECT_EQ(s.Output().find("Saved..."), std::string::npos) << s.Transcript();
  EXPECT_EQ(b.Read(message), damaged);
}

// ---- links and paths ----------------------------------------------------------------

// In a GFILES that others may write, root's link to a root-only file moved
// into the record's place is neither shown to the caller nor replaced.
TEST(MovedRootLink, DoorNeitherShowsNorWritesIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the link must be root's and the door must run as root";
  TempBoard b;
  b.SetUp(Caller{});
  const std::string secret = b.File("secret.log");
  const std::string secret_bytes =
      MessageRecord({"ROOT ONLY", "ROOT ONLY", "ROOT ONLY", "ROOT ONLY", "ROOT ONLY"});
  b.Write(secret, secret_bytes);
  chmod(secret.c_str(), 0600);
  chmod(b.GFiles().c_str(), 0777);
  ASSERT_EQ(symlink(secret.c_str(), (b.GFiles() + "/Message.QND").c_str()), 0);
  Call call(b);
  PtySession &s = call.Session();
  EXPECT_EQ(s.WaitExit(kDeadline), 13) << s.Transcript();
  EXPECT_EQ(s.Output().find("ROOT ONLY"), std::string::npos) << s.Transcript();
  EXPECT_EQ(b.Read(secret), secret_bytes);
}

// The same against the installer: a node owner moves root's link to the
// board's drop file into BRAVIK.QNC's place; root's bravinst, by the
// dialogue or with --into, leaves the link's target as it was.
TEST(MovedRootLink, InstallerNeitherFollowsNorWritesIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the link must be root's and the installer must run as root";
  for (bool into : {false, true}) {
    SCOPED_TRACE(into ? "--into" : "dialogue");
    TempBoard b;
    const std::string node = b.File("node");
    std::filesystem::create_directory(node);
    const std::string target = b.File("chain/CHAIN.TXT");
    b.Write(target, "the board's drop file\r\n");
    ASSERT_EQ(symlink(target.c_str(), (node + "/BRAVIK.QNC").c_str()), 0);
    ASSERT_EQ(chown(node.c_str(), 4242, 4242), 0);
    ProgramOptions o;
    o.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};
    std::string answers;
    if (into) {
      o.Argv = {kInstallerBin, "--bbs",         b.Path(), "--gfiles",        b.GFiles(), "--data",
                b.Data(),      "--sysop-level", "255",    "--cosysop-level", "254",      "--into",
                node};
    } else {
      o.Argv = {kInstallerBin};
      answers = node + "\n" + b.GFiles() + "\n" + b.Data() + "\n255\n254\n";
    }
    PipedRun r = RunPiped(o, answers);
    EXPECT_EQ(r.Output.find("BRAVIK is configured"), std::string::npos) << Escape(r.Output);
    EXPECT_EQ(b.Read(target), "the board's drop file\r\n");
    struct stat st;
    ASSERT_EQ(lstat((node + "/BRAVIK.QNC").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// A NUL byte in a configured path names no file: not the file that the path
// would name if it were cut at the NUL.
TEST(NulInPath, NamesNoFile) {
  TempBoard b;
  const std::string secret = b.File("secret");
  const std::string secret_bytes =
      MessageRecord({"SECRET", "SECRET", "SECRET", "SECRET", "SECRET"});
  b.Write(secret, secret_bytes);

  // GFILES in BRAVIK.QNC: Message.QND would be the secret file itself.
  b.Write(b.File("BRAVIK.QNC"),
          ConfigRecord(secret + std::string("\0/", 2), b.Data() + "/", b.Path() + "/", 255, 254));
  b.WriteChain(Caller{});
  {
    Call call(b);
    PtySession &s = call.Session();
    EXPECT_EQ(s.WaitExit(kDeadline), 2) << s.Transcript();
    EXPECT_EQ(s.Output().find("SECRET"), std::string::npos) << s.Transcript();
  }
  EXPECT_EQ(b.Read(secret), secret_bytes);

  // GFILES in CHAIN.TXT line 17: the sysop log would be the secret file.
  b.WriteConfig();
  b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
  Caller c;
  c.GFilesLine = secret + std::string("\0", 1);
  c.LogName = "";
  b.WriteChain(c);
  PipedRun r = RunPiped(DoorOptions(kDoorBin, b), SavingKeys("logged nowhere"));
  EXPECT_EQ(r.Code, 0) << Escape(r.Output);
  EXPECT_EQ(b.Read(secret), secret_bytes);
}

// Trying the door by hand as root on an empty GFILES leaves records that the
// board's users can replace: of GFILES's owner and group, group-writable.
TEST(RootMadeRecord, TakesTheOwnerAndGroupOfGFiles) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the door must run as root";
  TempBoard b;
  b.SetUp(Caller{});
  ASSERT_EQ(chown(b.GFiles().c_str(), kMemberA, kBoardGroup), 0);
  ASSERT_EQ(chmod(b.GFiles().c_str(), 0775), 0);
  ProgramOptions o = DoorOptions(kDoorBin, b);
  o.Umask = 022;
  PipedRun r = RunPiped(o, SavingKeys("tried by hand"));
  ASSERT_EQ(r.Code, 0) << Escape(r.Output);
  for (const char *name : {"Message.QND", ".MESSAGE.QND.lock"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(stat((b.GFiles() + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kMemberA));
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(kBoardGroup));
    EXPECT_NE(st.st_mode & S_IWGRP, 0u);
  }
}

} // namespace
