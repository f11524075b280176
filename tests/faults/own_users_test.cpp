// The file layer against its own users, each case on the real door (and
// bravinst), as root and as members and outsiders of a group where the case
// needs them:
//
//   an outside file hard-linked at the lock file's name   keeps its owner,
//                                        group and mode; the save fails
//   the lock file removed again and again while callers save
//                                        no message said to be saved is lost
//   levels of DOOR.SYS beyond 255        kept whole: 510 opens no sysop mode
//   a record cut under the lock, a directory at the new file, K and W on a
//   full disk                            the system log names the file
//   a GFILES of mode 0777, three users of no common group, and root
//                                        every one saves, before and after root
//   a root door with umask 077 in an empty group-shared GFILES
//                                        records the group may read and write
//   a system log that takes no more      the caller sees the error at once, a
//                                        hang-up ends the door, the lines lost
//                                        are counted
//   every kind of save, held in its rename
//                                        no descriptor of the old record open
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/pause.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/records.h"
#include "support/system_log.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 10s;
const std::vector<std::string> kOldLines = {"old one", "old two", "old three", "old four",
                                            "old five"};

std::string SavingKeys(const std::string &text) { return "Y" + text + "\rY N"; }

ProgramOptions As(ProgramOptions o, int uid, int gid, int umask = -1) {
  o.AsUid = uid;
  o.AsGid = gid;
  o.Umask = umask;
  return o;
}

// The door's options go before the board directory.
ProgramOptions WithOptions(ProgramOptions o, const std::vector<std::string> &options) {
  o.Argv.insert(o.Argv.begin() + 1, options.begin(), options.end());
  return o;
}

bool Shows(const PipedRun &r, std::string_view text) {
  return r.Output.find(text) != std::string::npos;
}

// Whether some line of the log holds every one of the texts.
bool Logged(const std::vector<SystemLogLine> &lines, const std::vector<std::string> &texts) {
  for (const SystemLogLine &l : lines) {
    bool all = true;
    for (const std::string &t : texts)
      all = all && l.Text.find(t) != std::string::npos;
    if (all)
      return true;
  }
  return false;
}

std::string AllLines(const std::vector<SystemLogLine> &lines) {
  std::string s;
  for (const SystemLogLine &l : lines)
    s += l.Text + "\n";
  return s;
}

#define SKIP_UNLESS_ROOT()                                                                         \
  do {                                                                                             \
    if (geteuid() != 0)                                                                            \
      GTEST_SKIP() << "needs root to run the door as several users";                               \
  } while (0)

// A member hard-links a file he may write (here one of his own) at the
// lock file's name; a root door must neither hand it to the board nor lock
// on it.
TEST(OwnUsers, AnOutsideFileLinkedAtTheLockKeepsItsOwnerGroupAndMode) {
  SKIP_UNLESS_ROOT();
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
  ASSERT_EQ(chown(b.GFiles().c_str(), 0, 7000), 0);
  ASSERT_EQ(chmod(b.GFiles().c_str(), 02775), 0);
  TempDir outside;
  outside.Write("mine", "the member's own");
  ASSERT_EQ(chown(outside.File("mine").c_str(), 7001, 7001), 0);
  ASSERT_EQ(chmod(outside.File("mine").c_str(), 0600), 0);
  ASSERT_EQ(link(outside.File("mine").c_str(), (b.GFiles() + "/.MESSAGE.QND.lock").c_str()), 0);
  PipedRun r = RunPiped(DoorOptions(kDoorBin, b), SavingKeys("turned"));
  EXPECT_TRUE(Shows(r, "Saving...\r\nRuntime error 013 at ")) << Escape(r.Output);
  struct stat st;
  ASSERT_EQ(stat(outside.File("mine").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 7001u);
  EXPECT_EQ(st.st_gid, 7001u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(outside.Read("mine"), "the member's own");
  EXPECT_EQ(ParseMessage(b.Read(b.GFiles() + "/Message.QND")).Lines, kOldLines);
}

// A loop removes the lock file (a sysop clearing "stale" locks, a restore
// with rsync --delete) while four callers at a time save: every caller told
// "Saved..." has his message in the record.
TEST(OwnUsers, ALockFileRemovedUnderTheSavesLosesNoMessageSaid) {
  TempBoard b;
  b.SetUp(Caller{});
  const std::string lock = b.GFiles() + "/.MESSAGE.QND.lock";
  std::atomic<bool> stop{false};
  std::thread remover([&] {
    while (!stop) {
      unlink(lock.c_str());
      std::this_thread::sleep_for(1ms);
    }
  });
  int saved = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
    std::vector<PipedRun> runs(4);
    std::vector<std::thread> nodes;
    for (int n = 0; n < 4; ++n)
      nodes.emplace_back([&, n] {
        runs[n] = RunPiped(DoorOptions(kDoorBin, b), SavingKeys("round " + std::to_string(round) +
                                                                " node " + std::to_string(n)));
      });
    for (std::thread &t : nodes)
      t.join();
    const std::vector<std::string> kept = ParseMessage(b.Read(b.GFiles() + "/Message.QND")).Lines;
    for (int n = 0; n < 4; ++n) {
      if (!Shows(runs[n], "Saved...\r\n"))
        continue;
      ++saved;
      const std::string text = "round " + std::to_string(round) + " node " + std::to_string(n);
      EXPECT_NE(std::find(kept.begin(), kept.end(), text), kept.end())
          << text << " was said to be saved\n"
          << Show(ParseMessage(b.Read(b.GFiles() + "/Message.QND")));
    }
  }
  stop = true;
  remover.join();
  EXPECT_GT(saved, 0);
}

// Levels of the drop files whose boards count beyond 255 are kept whole.
TEST(OwnUsers, LevelsBeyond255OpenNoSysopModeUnlessTheSysopSaysSo) {
  struct {
    const char *Level;
    std::vector<std::string> Options;
    bool Sysop;
  } cases[] = {{"510", {}, false},   {"766", {}, false},
               {"65534", {}, false}, {"-1", {}, false},
               {"255", {}, true},    {"300", {"--sysop-mode-level", "300"}, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Level);
    TempBoard b;
    b.SetUp(Caller{});
    std::vector<std::string> lines = DoorSysLines();
    lines[14] = c.Level;
    b.Write(b.File("DOOR.SYS"), ChainLines(lines));
    std::vector<std::string> options = c.Options;
    options.insert(options.end(), {"--dropfile", b.File("DOOR.SYS")});
    PipedRun r = RunPiped(WithOptions(DoorOptions(kDoorBin, b), options), "N C N");
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(Shows(r, "Sysop Mode Activated..."), c.Sysop) << Escape(r.Output);
  }
}

// What fails under the lock reaches the system log with the file's path, as
// do the sysop's K and W on a full disk; the caller's report names no file.
TEST(OwnUsers, TheSystemLogNamesTheFileOfEveryFailedSave) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  struct {
    const char *Name;
    int Level;
    std::function<void(const TempBoard &)> Prepare;
    std::string Keys;
    std::string Shown;
    std::vector<std::string> Logged;
    bool NoFileSpace = false;
  } cases[] = {
      {"a directory at the new file",
       10,
       [](const TempBoard &b) {
         std::filesystem::create_directory(b.GFiles() + "/.Message.QND.new");
       },
       SavingKeys("x"),
       "Runtime error 017 at ",
       {"cannot create a new file for ", "/gfiles/Message.QND: File exists (",
        "/gfiles/.Message.QND.new is a directory)"}},
      {"K on a full disk",
       255,
       nullptr,
       "N K Y C N",
       "News file error. Cannot Kill.",
       {"cannot write the new ", "/gfiles/NEWS.QND: File too large"},
       true},
      {"W on a full disk",
       255,
       nullptr,
       "N Wline\r/s\rN",
       "File Error...",
       {"cannot write the new ", "/gfiles/NEWS.QND: File too large"},
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    Caller caller;
    caller.SecLevel = c.Level;
    b.SetUp(caller);
    b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
    b.Write(b.GFiles() + "/NEWS.QND", NewsRecord("12/01/2026", {"old news", "END"}));
    // The lock files are there already: a full disk refuses writes, not the
    // making of an empty file.
    b.Write(b.GFiles() + "/.MESSAGE.QND.lock", "");
    b.Write(b.GFiles() + "/.NEWS.QND.lock", "");
    unlink((b.GFiles() + "/TODAY.LOG").c_str()); // no sysop log to fill the disk first
    if (c.Prepare)
      c.Prepare(b);
    SystemLogCapture log;
    ProgramOptions o = DoorOptions(kDoorBin, b);
    o.NoFileSpace = c.NoFileSpace;
    PipedRun r = RunPiped(log.Wrap(o), c.Keys);
    EXPECT_TRUE(Shows(r, c.Shown)) << Escape(r.Output);
    EXPECT_TRUE(Logged(log.Lines(), c.Logged)) << AllLines(log.Lines());
  }
  // A record cut short between the load and the save, under the lock.
  TempBoard b;
  b.SetUp(Caller{});
  const std::string record = b.GFiles() + "/Message.QND";
  b.Write(record, MessageRecord(kOldLines));
  SystemLogCapture log;
  Call call(log.Wrap(DoorOptions(kDoorBin, b)));
  ASSERT_TRUE(call.Play({{"Write Message For Next Users? ", ""}, {"[Y/N]: ", ""}}));
  ASSERT_EQ(truncate(record.c_str(), 100), 0);
  ASSERT_TRUE(call.Play({{"", "Y"},
                         {"Enter Message [71 chars]: ", "cut\r"},
                         {"Is this what you want? [Y/N]: ", "Y"},
                         {"Saving...\r\nRuntime error 100 at ", ""}}));
  EXPECT_EQ(call.Session().WaitExit(kDeadline), 100);
  EXPECT_TRUE(Logged(log.Lines(), {"cannot read " + record + ": shorter than its 1282 bytes"}))
      << AllLines(log.Lines());
  EXPECT_TRUE(Logged(log.Lines(), {"Runtime error 100", record})) << "the report names the file\n"
                                                                  << AllLines(log.Lines());
}

// GFILES shared by its mode alone: three users with no group in common, each
// with umask 000, and root's call by hand between their calls.
TEST(OwnUsers, AWorldWritableGFilesServesUsersOfNoCommonGroupBeforeAndAfterRoot) {
  SKIP_UNLESS_ROOT();
  TempBoard b;
  b.SetUp(Caller{});
  b.OpenToNobody();
  ASSERT_EQ(chmod(b.GFiles().c_str(), 0777), 0);
  const int users[] = {7011, 7012, 7013};
  std::vector<std::string> said;
  auto call = [&](int uid, const std::string &text) {
    ProgramOptions o = DoorOptions(kDoorBin, b);
    if (uid != 0)
      o = As(o, uid, uid, 0);
    PipedRun r = RunPiped(o, SavingKeys(text));
    EXPECT_TRUE(Shows(r, "Saved...\r\n")) << uid << " " << Escape(r.Output);
    said.push_back(text);
  };
  for (int uid : users)
    call(uid, "before, " + std::to_string(uid));
  call(0, "root");
  for (int uid : users)
    call(uid, "after, " + std::to_string(uid));
  const std::vector<std::string> kept = ParseMessage(b.Read(b.GFiles() + "/Message.QND")).Lines;
  EXPECT_EQ(kept, std::vector<std::string>(said.end() - 5, said.end()));
}

// Synchronet runs its doors as root with umask 077: the records a root door
// makes in a group-shared GFILES are the group's to read and write, and a
// member's next call saves.
TEST(OwnUsers, ARootDoorWithUmask077MakesRecordsTheGroupMayUse) {
  SKIP_UNLESS_ROOT();
  TempBoard b;
  Caller sysop;
  sysop.SecLevel = 255;
  b.SetUp(sysop);
  b.OpenToNobody();
  ASSERT_EQ(chown(b.GFiles().c_str(), 0, 7000), 0);
  ASSERT_EQ(chmod(b.GFiles().c_str(), 02770), 0);
  PipedRun root = RunPiped(As(DoorOptions(kDoorBin, b), -1, -1, 077), "N WFirst news\r/s\rN");
  EXPECT_TRUE(Shows(root, "Saved...")) << Escape(root.Output);
  for (const char *name : {"Message.QND", "news.qnd", ".MESSAGE.QND.lock", ".NEWS.QND.lock"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(stat((b.GFiles() + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 7000u);
    EXPECT_EQ(st.st_mode & 0660, 0660u);
  }
  b.WriteChain(Caller{});
  PipedRun member = RunPiped(As(DoorOptions(kDoorBin, b), 7001, 7000), SavingKeys("member"));
  EXPECT_TRUE(Shows(member, "Saved...\r\n")) << Escape(member.Output);
}

// A system log that takes no more lines holds up nothing: the caller sees the
// run-time error at once, a hang-up at a prompt ends the door at once, and
// the lines lost are said in the next line that gets through.
TEST(OwnUsers, AStalledSystemLogHoldsUpNoCaller) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  TempBoard b;
  b.SetUp(Caller{});
  std::filesystem::remove_all(b.GFiles());
  SystemLogCapture log(SystemLogCapture::Mode::Stalled);
  {
    PtySession s(log.Wrap(DoorOptions(kDoorBin, b)));
    EXPECT_WAIT_FOR(s, "Runtime error 002 at ", kDeadline, 0);
    EXPECT_EQ(s.WaitExit(kDeadline), 2) << s.Transcript();
  }
  // A word after the board directory is named in the system log at start;
  // the door goes on to its first prompt, where the caller hangs up.
  b.SetUp(Caller{});
  ProgramOptions o = DoorOptions(kDoorBin, b);
  o.Argv.push_back("ignored");
  {
    PtySession s(log.Wrap(o));
    EXPECT_WAIT_FOR(s, "[Y/N]: ", kDeadline, 0);
    s.Signal(SIGHUP);
    EXPECT_EQ(s.WaitExit(kDeadline), 0) << s.Transcript();
  }
  // The same call loses its first line, then logs again once the log takes
  // lines: that line says how many were lost.
  const std::string record = b.GFiles() + "/Message.QND";
  b.Write(record, MessageRecord(kOldLines));
  Call call(log.Wrap(o));
  ASSERT_TRUE(call.Play({{"Write Message For Next Users? ", ""}, {"[Y/N]: ", ""}}));
  log.Resume();
  ASSERT_EQ(truncate(record.c_str(), 100), 0);
  ASSERT_TRUE(call.Play({{"", "Y"},
                         {"Enter Message [71 chars]: ", "cut\r"},
                         {"Is this what you want? [Y/N]: ", "Y"},
                         {"Saving...\r\nRuntime error 100 at ", ""}}));
  EXPECT_EQ(call.Session().WaitExit(kDeadline), 100);
  EXPECT_TRUE(Logged(log.Lines(), {"cannot read " + record, "(1 line before this one lost"}))
      << AllLines(log.Lines());
}

// Each kind of save, held inside its rename: no descriptor of the process
// is the old record (or any record), so a file system that keeps open files
// alive (NFS, FUSE) renames once.
TEST(OwnUsers, NoDescriptorOfTheRecordIsOpenAtTheRename) {
  struct {
    const char *Name;
    const char *Record;
    bool Old;
    std::vector<Step> Steps;
  } cases[] = {
      {"message",
       "Message.QND",
       true,
       {{"[Y/N]: ", "Y"}, {"Enter Message [71 chars]: ", "held\r"}, {"[Y/N]: ", "Y"}}},
      {"first call", "Message.QND", false, {}},
      {"D",
       "Message.QND",
       true,
       {{"[Y/N]: ", "N"}, {"[Press Any Key]", " "}, {"[C,D,K,W,?]: ", "D"}, {"[Y/N]: ", "Y"}}},
      {"K",
       "NEWS.QND",
       true,
       {{"[Y/N]: ", "N"}, {"[Press Any Key]", " "}, {"[C,D,K,W,?]: ", "K"}, {"[Y/N]: ", "Y"}}},
      {"W",
       "news.qnd",
       false,
       {{"[Y/N]: ", "N"},
        {"[Press Any Key]", " "},
        {"[C,D,K,W,?]: ", "W"},
        {"Enter Text [/s to save]: \r\n\r\n", "held\r/s\r"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    Caller sysop;
    sysop.SecLevel = 255;
    b.SetUp(sysop);
    if (c.Old) {
      b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
      b.Write(b.GFiles() + "/NEWS.QND", NewsRecord("12/01/2026", {"old news", "END"}));
    }
    RenamePause pause(c.Record);
    Call call(pause.Add(DoorOptions(kDoorBin, b)));
    ASSERT_TRUE(call.Play(c.Steps));
    ASSERT_TRUE(pause.Reached()) << call.Session().Transcript();
    const std::string fds = "/proc/" + std::to_string(call.Session().Pid()) + "/fd";
    std::vector<std::string> open;
    for (const auto &e : std::filesystem::directory_iterator(fds)) {
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      for (const char *record : {"/Message.QND", "/NEWS.QND", "/news.qnd"})
        if (target.ends_with(record))
          open.push_back(target);
    }
    pause.Release();
    EXPECT_EQ(open, std::vector<std::string>{}) << "open at the rename of " << c.Record;
    call.Session().Signal(SIGHUP);
    call.Session().WaitExit(kDeadline);
  }
}

} // namespace
