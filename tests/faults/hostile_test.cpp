// A hostile GFILES, as another local user of a shared board would make it:
// symbolic links planted in place of the files the door opens, FIFOs,
// directories and device nodes where a file should be, a FIFO swapped in
// between the load and the save, temporary files of killed saves. Each case
// runs the real door (as root, where the case needs a link of another user)
// and checks what the caller sees, that the door ends by itself, and that
// what a planted link points to is neither shown nor changed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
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

// A user that is neither root nor the board's: the one who plants links.
constexpr uid_t kStranger = 4242;

// The waits are generous: a door that waited in open or read for ever is
// found by the deadline, not by a figure of time.
constexpr auto kDeadline = 10s;

// The files the door opens by name.
enum class Spot { Config, Chain, Message, News, SysopLog };

// What takes the file's place.
enum class Thing {
  StrangersLink, // a link of another user to a file of the victim's
  OwnLink,       // a link of the board's own user (root here) to a shared file
  Fifo,
  Directory,
  Device,     // a character device node (/dev/null's numbers)
  DeviceLink, // the board's own link to /dev/zero
};

std::string PathOf(const TempBoard &b, Spot s) {
  switch (s) {
  case Spot::Config:
    return b.File("BRAVIK.QNC");
  case Spot::Chain:
    return b.File("CHAIN.TXT");
  case Spot::Message:
    return b.GFiles() + "/Message.QND";
  case Spot::News:
    return b.GFiles() + "/NEWS.QND";
  case Spot::SysopLog:
    return b.GFiles() + "/TODAY.LOG";
  }
  return {};
}

const std::vector<std::string> kBoardLines = {"board one", "board two", "board three", "board four",
                                              "board five"};

// What the file a link points to holds: something the caller must not see
// unless the link is the board's own.
std::string LinkedBytes(const TempBoard &b, Spot s, const std::string &word) {
  switch (s) {
  case Spot::Config:
    return ConfigRecord(b.GFiles(), b.Data(), b.Path(), 255, 254);
  case Spot::Chain: {
    Caller c;
    c.Alias = word + " ALIAS";
    c.GFilesLine = b.GFiles() + "/";
    c.DataLine = b.Data() + "/";
    return ChainText(c);
  }
  case Spot::Message:
    return MessageRecord(
        {word + " ONE", word + " TWO", word + " THREE", word + " FOUR", word + " FIVE"});
  case Spot::News:
    return NewsRecord("12/12/2026", {word + " NEWS", "END"});
  case Spot::SysopLog:
    return word + " log\x1A" + "tail";
  }
  return {};
}

struct HostileCase {
  const char *Name;
  Spot Where;
  Thing What;
};
std::string CaseName(const ::testing::TestParamInfo<HostileCase> &info) { return info.param.Name; }
void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.Name; }

// The board of each case: its configuration and drop file, the message file,
// no news, the sysop log; then the file of the case is replaced by the thing.
class HostileFile : public ::testing::TestWithParam<HostileCase> {
protected:
  void SetUp() override {
    const HostileCase &c = GetParam();
    if (geteuid() != 0 && (c.What == Thing::StrangersLink || c.What == Thing::Device))
      GTEST_SKIP() << "only root can give a link away or make a device node";
    b_.WriteConfig();
    b_.WriteChain(Caller{});
    b_.Write(b_.GFiles() + "/Message.QND", MessageRecord(kBoardLines));
    b_.CreateLog();
    path_ = PathOf(b_, c.Where);
    std::filesystem::remove(path_);
    target_ = b_.File("elsewhere/target");
    switch (c.What) {
    case Thing::StrangersLink:
    case Thing::OwnLink:
      target_bytes_ = LinkedBytes(b_, c.Where, c.What == Thing::OwnLink ? "SHARED" : "VICTIM");
      b_.Write(target_, target_bytes_);
      ASSERT_EQ(symlink(target_.c_str(), path_.c_str()), 0);
      if (c.What == Thing::StrangersLink) {
        ASSERT_EQ(lchown(path_.c_str(), kStranger, kStranger), 0);
      }
      break;
    case Thing::Fifo:
      ASSERT_EQ(mkfifo(path_.c_str(), 0666), 0);
      break;
    case Thing::Directory:
      ASSERT_EQ(mkdir(path_.c_str(), 0777), 0);
      break;
    case Thing::Device:
      if (mknod(path_.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
      break;
    case Thing::DeviceLink:
      ASSERT_EQ(symlink("/dev/zero", path_.c_str()), 0);
      break;
    }
    ASSERT_EQ(lstat(path_.c_str(), &planted_), 0);
  }

  TempBoard b_;
  std::string path_;         // the file's name, where the thing is
  std::string target_;       // what a link points to
  std::string target_bytes_; // and what it held
  struct stat planted_ {};
};

// Keys and answers of a call that gets past the message question.
const std::vector<Step> kPlainCall = {{"Write Message For Next Users? ", ""},
                                      {"[Y/N]: ", "N"},
                                      {"[Press Any Key]", " "},
                                      {"[No News available] ", ""}};
const std::vector<Step> kCallThatSaves = {{"Write Message For Next Users? ", ""},
                                          {"[Y/N]: ", "Y"},
                                          {"Enter Message [71 chars]: \r\n", "left by a caller\r"},
                                          {"Is this what you want? [Y/N]: ", "Y"},
                                          {"Saved...", ""},
                                          {"[Press Any Key]", " "},
                                          {"[No News available] ", ""}};

// A whole message record whose newest line is the caller's of kCallThatSaves.
::testing::AssertionResult SavedLast(const std::string &bytes) {
  const MessageFields m = ParseMessage(bytes);
  if (m.Size == 1282 && m.Lines[4] == "left by a caller")
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not saved last: " << Show(m);
}

// The board's door run as user 65534 when the tests run as root (who may
// write any file), else as the test's own user.
ProgramOptions Unprivileged(const TempBoard &b) {
  ProgramOptions o = DoorOptions(kDoorBin, b);
  o.AsNobody = true;
  return o;
}

TEST_P(HostileFile, IsTakenOnlyAsWhatItClaims) {
  const HostileCase &c = GetParam();
  const bool followed = c.What == Thing::OwnLink;
  // What the caller sees, and how the door ends.
  std::vector<Step> steps;
  int code = 0;
  bool saves = false;
  switch (c.Where) {
  case Spot::Config:
    if (followed)
      steps = kPlainCall;
    else
      steps = {{"Error: Cannot Find BRAVIK.QNC\r\n", ""}};
    break;
  case Spot::Chain:
    if (followed)
      steps = Then({{"SHARED ALIAS", ""}}, kPlainCall);
    else
      steps = {{"Parameter file not found.\r\n", ""}};
    break;
  case Spot::Message:
    if (followed) {
      steps = Then({{"SHARED FIVE", ""}}, kCallThatSaves);
      saves = true;
    } else {
      // The first caller's repair cannot replace it either.
      code = c.What == Thing::Directory ? 21 : 13;
      steps = {{"Runtime error 0" + std::to_string(code) + " at ", ""}};
    }
    break;
  case Spot::News:
    steps = kPlainCall;
    break;
  case Spot::SysopLog:
    steps = kCallThatSaves;
    saves = true;
    break;
  }

  Call call(DoorOptions(kDoorBin, b_));
  ASSERT_TRUE(call.Play(steps));
  PtySession &s = call.Session();
  EXPECT_EQ(s.WaitExit(kDeadline), code) << s.Transcript();
  if (code != 0) {
    EXPECT_TRUE(EndsWithRunError(s.Output(), code));
  }
  EXPECT_EQ(s.Output().find("VICTIM"), std::string::npos) << s.Transcript();

  // The thing is still there, as it was.
  struct stat now;
  ASSERT_EQ(lstat(path_.c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & S_IFMT, planted_.st_mode & S_IFMT);
  EXPECT_EQ(now.st_ino, planted_.st_ino);
  if (c.What == Thing::StrangersLink) {
    EXPECT_EQ(b_.Read(target_), target_bytes_) << "the planted link's target changed";
  }
  if (followed && c.Where == Spot::Message) {
    EXPECT_TRUE(SavedLast(b_.Read(target_)));
  }
  if (followed && c.Where == Spot::SysopLog) {
    EXPECT_EQ(b_.Read(target_), "SHARED log - Changed Next User Message..\r\n");
  }
  if (saves && c.Where != Spot::Message) {
    EXPECT_TRUE(SavedLast(b_.Read(b_.GFiles() + "/Message.QND")));
  }
  struct stat dev;
  ASSERT_EQ(stat("/dev/zero", &dev), 0);
  EXPECT_TRUE(S_ISCHR(dev.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileFile,
    ::testing::Values(HostileCase{"ConfigStrangersLink", Spot::Config, Thing::StrangersLink},
                      HostileCase{"ChainStrangersLink", Spot::Chain, Thing::StrangersLink},
                      HostileCase{"MessageStrangersLink", Spot::Message, Thing::StrangersLink},
                      HostileCase{"NewsStrangersLink", Spot::News, Thing::StrangersLink},
                      HostileCase{"SysopLogStrangersLink", Spot::SysopLog, Thing::StrangersLink},
                      HostileCase{"ConfigOwnLink", Spot::Config, Thing::OwnLink},
                      HostileCase{"ChainOwnLink", Spot::Chain, Thing::OwnLink},
                      HostileCase{"MessageOwnLink", Spot::Message, Thing::OwnLink},
                      HostileCase{"SysopLogOwnLink", Spot::SysopLog, Thing::OwnLink},
                      HostileCase{"ConfigFifo", Spot::Config, Thing::Fifo},
                      HostileCase{"ChainFifo", Spot::Chain, Thing::Fifo},
                      HostileCase{"MessageFifo", Spot::Message, Thing::Fifo},
                      HostileCase{"NewsFifo", Spot::News, Thing::Fifo},
                      HostileCase{"SysopLogFifo", Spot::SysopLog, Thing::Fifo},
                      HostileCase{"ConfigDirectory", Spot::Config, Thing::Directory},
                      HostileCase{"ChainDirectory", Spot::Chain, Thing::Directory},
                      HostileCase{"MessageDirectory", Spot::Message, Thing::Directory},
                      HostileCase{"NewsDirectory", Spot::News, Thing::Directory},
                      HostileCase{"SysopLogDirectory", Spot::SysopLog, Thing::Directory},
                      HostileCase{"ConfigDeviceLink", Spot::Config, Thing::DeviceLink},
                      HostileCase{"MessageDevice", Spot::Message, Thing::Device},
                      HostileCase{"NewsDevice", Spot::News, Thing::Device},
                      HostileCase{"SysopLogDeviceLink", Spot::SysopLog, Thing::DeviceLink}),
    CaseName);

// A FIFO swapped in for the message file between one caller's load and save:
// the save's re-read, under the GFILES lock, would wait for a writer for
// ever. The saver ends with the report instead, and a caller on another node
// who was about to save then saves, once the file is back.
TEST(HostileSwap, FifoBetweenLoadAndSaveEndsTheSaverAndLetsTheNextSave) {
  TempBoard b;
  b.WriteConfig();
  b.WriteChain(Caller{});
  const std::string message = b.GFiles() + "/Message.QND";
  b.Write(message, MessageRecord(kBoardLines));
  const std::vector<Step> to_confirm = {{"Write Message For Next Users? ", ""},
                                        {"[Y/N]: ", "Y"},
                                        {"Enter Message [71 chars]: \r\n", "node line\r"},
                                        {"Is this what you want? [Y/N]: ", ""}};
  Call one(DoorOptions(kDoorBin, b)), two(DoorOptions(kDoorBin, b));
  ASSERT_TRUE(one.Play(to_confirm));
  ASSERT_TRUE(two.Play(to_confirm));

  ASSERT_EQ(unlink(message.c_str()), 0);
  ASSERT_EQ(mkfifo(message.c_str(), 0666), 0);
  ASSERT_TRUE(one.Key("Y"));
  EXPECT_WAIT_FOR(one.Session(), "Runtime error 013 at ", kDeadline, one.Pos());
  EXPECT_EQ(one.Session().WaitExit(kDeadline), 13) << "the saver did not end by itself";
  EXPECT_TRUE(EndsWithRunError(one.Session().Output(), 13));

  ASSERT_EQ(unlink(message.c_str()), 0);
  b.Write(message, MessageRecord(kBoardLines));
  ASSERT_TRUE(two.Key("Y"));
  ASSERT_TRUE(two.Play({{"Saved...", ""}, {"[Press Any Key]", " "}}));
  EXPECT_EQ(two.Session().WaitExit(kDeadline), 0) << two.Session().Transcript();
  const MessageFields saved = ParseMessage(b.Read(message));
  EXPECT_EQ(saved,
            (MessageFields{
                1282, 1, {"board two", "board three", "board four", "board five", "node line"}}))
      << Show(saved);
}

// The new file that a killed save left in GFILES: the next save, which holds
// the lock, makes it anew under the same name, and the record is whole.
TEST(HostileLeftovers, NextSaveAfterKillsLeavesNoTemporary) {
  TempBoard b;
  b.WriteConfig();
  b.WriteChain(Caller{});
  const std::string message = b.GFiles() + "/Message.QND";
  b.Write(message, MessageRecord(kBoardLines));
  // One left as a kill leaves it, by hand, so that there is always one.
  b.Write(b.GFiles() + "/.Message.QND.new", "a killed save");
  const std::vector<Step> save = {{"Write Message For Next Users? ", ""},
                                  {"[Y/N]: ", "Y"},
                                  {"Enter Message [71 chars]: \r\n", "after the kills\r"},
                                  {"Is this what you want? [Y/N]: ", "Y"}};
  std::mt19937 gen(1722);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Call call(DoorOptions(kDoorBin, b));
    ASSERT_TRUE(call.Play(save));
    std::this_thread::sleep_for(std::chrono::microseconds(gen() % 3000));
    call.Session().Signal(SIGKILL);
    call.Session().WaitExit(kDeadline);
    ASSERT_EQ(b.Read(message).size(), 1282u);
  }
  Call call(DoorOptions(kDoorBin, b));
  ASSERT_TRUE(call.Play(Then(save, {{"Saved...", ""}, {"[Press Any Key]", " "}})));
  EXPECT_EQ(call.Session().WaitExit(kDeadline), 0) << call.Session().Transcript();
  EXPECT_EQ(EntriesBesideLocks(b.GFiles()), (std::vector<std::string>{"Message.QND"}));
  const MessageFields saved = ParseMessage(b.Read(message));
  EXPECT_EQ(saved.Size, 1282u) << Show(saved);
  EXPECT_EQ(saved.Index, 1) << Show(saved);
}

// A board whose door runs as user 65534, with a GFILES open to everyone;
// the cases need root to run the door as another user and to give links away.
class BoardOfNobody : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root to run the door as another user";
    b_.WriteConfig();
    b_.WriteChain(Caller{});
    if (std::string why = NobodyUnavailable(b_.Path()); !why.empty())
      GTEST_SKIP() << why;
    b_.OpenToNobody();
    chmod(b_.GFiles().c_str(), 0777);
  }
  TempBoard b_;
};
class HostileReadOnly : public BoardOfNobody {};
class HostileOwnUser : public BoardOfNobody {};

// A configuration and drop file that root wrote with mode 0644 serve a door
// that runs as another user: both are opened for reading only.
TEST_F(HostileReadOnly, RootsConfigurationServesADoorOfAnotherUser) {
  const TempBoard &b = b_;
  chmod(b.File("BRAVIK.QNC").c_str(), 0644);
  Call call(Unprivileged(b));
  ASSERT_TRUE(call.Play(kPlainCall));
  EXPECT_EQ(call.Session().WaitExit(kDeadline), 0) << call.Session().Transcript();
  struct stat st;
  ASSERT_EQ(stat(b.GFiles().append("/Message.QND").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u) << "the first caller's record was not made by the door's user";
}

// A board that runs as its own user (65534 here), in a GFILES of its own that
// is sticky: that user's link is followed, another user's is not.
TEST_F(HostileOwnUser, BoardUsersOwnLinkIsFollowedAndAStrangersIsNot) {
  const TempBoard &b = b_;
  ASSERT_EQ(chown(b.GFiles().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(b.GFiles().c_str(), 01777), 0);
  const std::string shared = b.File("shared/Message.QND");
  b.Write(shared, MessageRecord(
                      {"SHARED ONE", "SHARED TWO", "SHARED THREE", "SHARED FOUR", "SHARED FIVE"}));
  chmod(b.File("shared").c_str(), 0777);
  chmod(shared.c_str(), 0666);
  const std::string victim = b.File("victim/NEWS.QND");
  b.Write(victim, NewsRecord("12/12/2026", {"VICTIM NEWS", "END"}));
  chmod(b.File("victim").c_str(), 0755);
  chmod(victim.c_str(), 0644);
  const std::string message = b.GFiles() + "/Message.QND";
  const std::string news = b.GFiles() + "/NEWS.QND";
  ASSERT_EQ(symlink(shared.c_str(), message.c_str()), 0);
  ASSERT_EQ(lchown(message.c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink(victim.c_str(), news.c_str()), 0);
  ASSERT_EQ(lchown(news.c_str(), kStranger, kStranger), 0);

  Call call(Unprivileged(b));
  ASSERT_TRUE(call.Play(Then({{"SHARED FIVE", ""}}, kCallThatSaves)));
  PtySession &s = call.Session();
  EXPECT_EQ(s.WaitExit(kDeadline), 0) << s.Transcript();
  EXPECT_EQ(s.Output().find("VICTIM"), std::string::npos) << s.Transcript();
  EXPECT_TRUE(SavedLast(b.Read(shared)));
  EXPECT_EQ(b.Read(victim), NewsRecord("12/12/2026", {"VICTIM NEWS", "END"}));
  struct stat st;
  ASSERT_EQ(lstat(message.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// ---- the installer -------------------------------------------------------------

struct InstallRun {
  int Code;
  std::string Output;
};
InstallRun Install(const TempBoard &b, const std::string &node) {
  const std::string answers = node + "\n" + b.GFiles() + "\n" + b.Data() + "\n255\n254\n";
  ProgramOptions o;
  o.Argv = {kInstallerBin};
  o.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};
  PipedRun r = RunPiped(o, answers);
  return {r.Code, r.Output};
}

// A board user who owns a node directory links BRAVIK.QNC to a system file
// and waits for the sysop's root installer: it refuses, the file stays.
TEST(HostileInstaller, RootRefusesALinkPlantedByAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the installer must run as root for this case";
  TempBoard b;
  const std::string node = b.File("node");
  std::filesystem::create_directory(node);
  const std::string victim = b.File("system/passwd");
  b.Write(victim, "root:x:0:0::/root:/bin/sh\n");
  ASSERT_EQ(symlink(victim.c_str(), (node + "/BRAVIK.QNC").c_str()), 0);
  ASSERT_EQ(lchown((node + "/BRAVIK.QNC").c_str(), kStranger, kStranger), 0);
  ASSERT_EQ(chown(node.c_str(), kStranger, kStranger), 0);

  InstallRun r = Install(b, node);
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Output.find("Uh oh, Error in configuring..\r\n"), std::string::npos)
      << Escape(r.Output);
  EXPECT_EQ(r.Output.find("BRAVIK is configured"), std::string::npos);
  EXPECT_EQ(b.Read(victim), "root:x:0:0::/root:/bin/sh\n");
  EXPECT_EQ(Entries(node), (std::vector<std::string>{"BRAVIK.QNC"}));
  struct stat st;
  ASSERT_EQ(lstat((node + "/BRAVIK.QNC").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The sysop's own link to a shared configuration is written where it points.
TEST(HostileInstaller, OwnLinkIsFollowed) {
  TempBoard b;
  const std::string node = b.File("node");
  std::filesystem::create_directory(node);
  const std::string shared = b.File("shared/BRAVIK.QNC");
  b.Write(shared, "old");
  ASSERT_EQ(symlink(shared.c_str(), (node + "/BRAVIK.QNC").c_str()), 0);
  InstallRun r = Install(b, node);
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Output.find("BRAVIK is configured"), std::string::npos) << Escape(r.Output);
  EXPECT_EQ(b.Read(shared), ConfigRecord(b.GFiles(), b.Data(), node, 255, 254));
  struct stat st;
  ASSERT_EQ(lstat((node + "/BRAVIK.QNC").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

} // namespace
