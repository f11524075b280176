// The sysop's commands on the board's records, on the real programs: callers
// save through the door, bravinst lists, deletes, kills and writes, and the
// next caller's screen shows what it left; scripts read the JSON with a
// real parser; deletes beside callers saving at the same moment lose no
// message; bad input changes no byte.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/records.h"
#include "support/system_log.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

const std::string kJq = "/usr/bin/jq";
const std::vector<std::string> kOldLines = {"m1 first", "m2 second", "m3 third", "m4 fourth",
                                            "m5 fifth"};
const std::string kUtf8 = "LANG=C.UTF-8";

// bravinst with these arguments and the test's environment plus env; input
// on a pipe, standard output and standard error apart.
PipedRun Bravinst(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                  const std::string &input = "") {
  ProgramOptions o;
  o.Argv = {kInstallerBin};
  o.Argv.insert(o.Argv.end(), args.begin(), args.end());
  o.Env = TestEnvironment({"BRAVIK_DRIVE_", "LANG", "LC_"}, env);
  return RunPiped(o, input, OutputMode::SeparateErrors);
}

std::string MessagePath(const TempBoard &b) { return b.GFiles() + "/Message.QND"; }

// One caller of the door on a terminal who leaves text as a message.
void CallerSaves(const TempBoard &b, const std::string &text) {
  SCOPED_TRACE("caller saving " + text);
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  ASSERT_TRUE(call.Key("y"));
  ASSERT_TRUE(call.SkipPast("Enter Message [71 chars]: \r\n"));
  ASSERT_TRUE(call.Key(text + "\r"));
  ASSERT_TRUE(call.SkipPast("Is this what you want? [Y/N]: "));
  ASSERT_TRUE(call.Key("Y"));
  ASSERT_TRUE(call.SkipPast("Saving...\r\nSaved...\r\n" + PausePrompt()));
  ASSERT_TRUE(call.Key(" "));
  ASSERT_TRUE(call.SkipPast("[No News available] \r\n" + kGrey));
  EXPECT_EQ(call.End(), 0);
}

// The list --messages writes: the record's path, then the five lines.
std::string Listed(const std::string &path, const std::vector<std::string> &lines) {
  std::string out = "Messages for next users in " + path + ", oldest first:\n";
  for (std::size_t i = 0; i < lines.size(); ++i)
    out += std::to_string(i + 1) + "  " + lines[i] + "\n";
  return out;
}

// A caller who says no to the message and goes on to the news check.
::testing::AssertionResult ToTheNews(Call &call) {
  if (::testing::AssertionResult r = call.SkipPast("Write Message For Next Users? "); !r)
    return r;
  if (::testing::AssertionResult r = call.SkipPast("[Y/N]: "); !r)
    return r;
  call.Key("n");
  if (::testing::AssertionResult r = call.SkipPast(PausePrompt()); !r)
    return r;
  call.Key(" ");
  return call.SkipPast(PauseErase() + kGreen + "\r\n");
}

// What jq makes of json with the filter; "!" and jq's error when it refuses.
std::string Jq(const std::string &json, const std::string &filter) {
  ProgramOptions o;
  o.Argv = {kJq, "-r", filter};
  o.Env = TestEnvironment({}, {});
  PipedRun r = RunPiped(o, json, OutputMode::SeparateErrors);
  return r.Code == 0 ? r.Output : "!" + r.Errors;
}

std::string Repeat(const std::string &s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += s;
  return out;
}

#define SKIP_UNLESS_JQ()                                                                           \
  do {                                                                                             \
    if (access(kJq.c_str(), X_OK) != 0)                                                            \
      GTEST_SKIP() << kJq << " is not installed (scripts/deps test installs it)";                  \
  } while (0)

} // namespace

// Three callers save; the list is what the door shows; a delete blanks one
// slot as the sysop's D does and the next caller sees the other four where
// they were.
TEST(Records, DeleteOneMessageAndTheNextCallerSeesTheRest) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(MessagePath(b), MessageRecord(kOldLines));
  for (const char *text : {"from caller one", "from caller two", "from caller three"})
    CallerSaves(b, text);
  const std::vector<std::string> saved = {"m4 fourth", "m5 fifth", "from caller one",
                                          "from caller two", "from caller three"};
  {
    Call call(b);
    ASSERT_TRUE(call.SkipWelcome());
    ASSERT_NEXT(call, MessagesScreen(saved));
  }

  PipedRun list = Bravinst({"--messages", b.Path()});
  EXPECT_EQ(list.Code, 0) << list.Errors;
  EXPECT_EQ(list.Output, Listed(MessagePath(b), saved));
  EXPECT_EQ(list.Errors, "");

  PipedRun del = Bravinst({"--messages", b.Path(), "--delete", "2"});
  EXPECT_EQ(del.Code, 0) << del.Errors;
  std::vector<std::string> after = saved;
  after[1] = "No Message";
  EXPECT_EQ(del.Output, "Deleted message 2: m5 fifth\n" + Listed(MessagePath(b), after));
  EXPECT_EQ(del.Errors, "");
  const std::string file = b.Read(MessagePath(b));
  EXPECT_EQ(Escape(file), Escape(MessageRecord(after)));

  Call next(b);
  ASSERT_TRUE(next.SkipWelcome());
  ASSERT_NEXT(next, MessagesScreen(after));
  // The same by --gfiles in place of the node directory.
  PipedRun by_gfiles = Bravinst({"--gfiles", b.GFiles(), "--messages"});
  EXPECT_EQ(by_gfiles.Output, Listed(MessagePath(b), after)) << by_gfiles.Errors;
}

// A bulletin written from a UTF-8 file reaches the next caller in code page
// 437; --kill leaves what the sysop's K leaves.
TEST(Records, WriteNewsFromUtf8AndKillIt) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write("news.txt", "Gr\xC3\xBC\xC3\x9F"
                      "e from the sysop\r\n"
                      "\r\n"
                      "  \xE2\x94\x80\xE2\x94\x80 Sunday 2-4 am \xE2\x94\x80\xE2\x94\x80\n");
  const std::string today = TodayText();
  const std::vector<std::string> lines = {"Gr\x81\xE1"
                                          "e from the sysop",
                                          "", "  \xC4\xC4 Sunday 2-4 am \xC4\xC4"};

  PipedRun w = Bravinst({"--news", b.Path(), "--write", b.File("news.txt")}, {kUtf8});
  EXPECT_EQ(w.Code, 0) << w.Errors;
  const std::string path = b.GFiles() + "/news.qnd";
  EXPECT_EQ(w.Output, "Wrote the news.\nNews in " + path + ":\nDate: " + today +
                          "\n\nGr\xC3\xBC\xC3\x9F"
                          "e from the sysop\n\n"
                          "  \xE2\x94\x80\xE2\x94\x80 Sunday 2-4 am \xE2\x94\x80\xE2\x94\x80\n");
  std::vector<std::string> stored = lines;
  stored.push_back("END");
  EXPECT_EQ(Escape(b.Read(path)), Escape(NewsRecord(today, stored)));
  {
    Call call(b);
    ASSERT_TRUE(ToTheNews(call));
    ASSERT_NEXT(call, "[Checking for news]  \r\n" + kWhite +
                          "Read Test Board news, issue date: " + today + "? " + kCyan + "[Y/N]: ");
    ASSERT_TRUE(call.Key("y"));
    ASSERT_NEXT(call, "Y\r\n" + FramedIssue(today, lines));
  }

  // The same text from standard input in code page 437, as the C locale says.
  PipedRun again = Bravinst({"--news", "--gfiles", b.GFiles(), "--write", "-"}, {},
                            lines[0] + "\n" + lines[1] + "\n" + lines[2]);
  EXPECT_EQ(again.Code, 0) << again.Errors;
  EXPECT_EQ(Escape(b.Read(path)), Escape(NewsRecord(today, stored)));

  PipedRun k = Bravinst({"--news", b.Path(), "--kill"});
  EXPECT_EQ(k.Code, 0) << k.Errors;
  EXPECT_EQ(k.Output, "Killed the news.\nThe news in " + path +
                          " is killed; callers are told \"[No News Available]\".\n");
  EXPECT_EQ(Escape(b.Read(path)), Escape(NewsRecord("KILLED", {})));
  EXPECT_EQ(EntriesBesideLocks(b.GFiles()),
            (std::vector<std::string>{"Message.QND", "TODAY.LOG", "news.qnd"}));
  Call call(b);
  ASSERT_TRUE(ToTheNews(call));
  ASSERT_NEXT(call, "[Checking for news]  \r\n" + kWhite + kLightGreen + "[No News Available]\r\n" +
                        kGrey);
  EXPECT_EQ(call.End(), 0);

  PipedRun shown = Bravinst({"--news", b.Path()});
  EXPECT_EQ(shown.Output,
            "The news in " + path + " is killed; callers are told \"[No News Available]\".\n");
}

// What --json writes, read back by jq: texts whatever they hold (quotes, a
// backslash, markup, code page 437 letters, a control byte of a damaged
// file) come out as the caller's characters.
TEST(Records, JsonIsReadByAJsonParser) {
  SKIP_UNLESS_JQ();
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(MessagePath(b), MessageRecord({"say \"hi\" \\o/", "</script><b>&amp;",
                                         "Gr\x81\xE1"
                                         "e \xC4\xCD",
                                         "heart \x03"
                                         "5 code",
                                         ""},
                                        7));
  PipedRun m = Bravinst({"--messages", b.Path(), "--json"});
  ASSERT_EQ(m.Code, 0) << m.Errors;
  EXPECT_EQ(Jq(m.Output, ".file, .index, (.messages | length)"), MessagePath(b) + "\n7\n5\n");
  EXPECT_EQ(Jq(m.Output, ".messages[] | \"\\(.number)=\\(.text)\""),
            "1=say \"hi\" \\o/\n2=</script><b>&amp;\n3=Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x94\x80\xE2\x95\x90\n4=heart \x03"
            "5 code\n5=\n");
  EXPECT_EQ(m.Output.find("</"), std::string::npos) << m.Output;

  PipedRun d = Bravinst({"--messages", b.Path(), "--delete", "1", "--json"});
  ASSERT_EQ(d.Code, 0) << d.Errors;
  EXPECT_EQ(Jq(d.Output, ".deleted.number, .deleted.text, .messages[0].text"),
            "1\nsay \"hi\" \\o/\nNo Message\n");

  PipedRun none = Bravinst({"--news", b.Path(), "--json"});
  ASSERT_EQ(none.Code, 0) << none.Errors;
  EXPECT_EQ(Jq(none.Output, "[.state, .date, (.lines | length)] | @csv"), "\"none\",,0\n");
  b.Write(b.GFiles() + "/NEWS.QND", NewsRecord("12/01/2026", {"Line one",
                                                              "Gr\x81\xE1"
                                                              "e",
                                                              "END", "Hidden line"}));
  PipedRun issue = Bravinst({"--news", b.Path(), "--json"});
  ASSERT_EQ(issue.Code, 0) << issue.Errors;
  EXPECT_EQ(Jq(issue.Output, ".state, .date, .lines[]"),
            "issue\n12/01/2026\nLine one\nGr\xC3\xBC\xC3\x9F"
            "e\n");
  PipedRun killed = Bravinst({"--news", b.Path(), "--kill", "--json"});
  ASSERT_EQ(killed.Code, 0) << killed.Errors;
  EXPECT_EQ(Jq(killed.Output, "[.state, .date, (.lines | length)] | @csv"), "\"killed\",,0\n");
}

// The text list on a terminal: code page 437 as UTF-8 where the locale is
// UTF-8, as bytes otherwise; a control byte of a damaged file never reaches
// the terminal as itself.
TEST(Records, ListSpeaksTheTerminalsCharacterSet) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(MessagePath(b), MessageRecord({"Gr\x81\xE1"
                                         "e",
                                         "\x1b[2J gone", "", "", ""}));
  PipedRun utf8 = Bravinst({"--messages", b.Path()}, {kUtf8});
  EXPECT_EQ(utf8.Output, Listed(MessagePath(b), {"Gr\xC3\xBC\xC3\x9F"
                                                 "e",
                                                 "^[[2J gone", "", "", ""}));
  PipedRun cp437 = Bravinst({"--messages", b.Path()}, {"LANG=C"});
  EXPECT_EQ(cp437.Output, Listed(MessagePath(b), {"Gr\x81\xE1"
                                                  "e",
                                                  "^[[2J gone", "", "", ""}));
}

// The sysop runs bravinst as root: a record that was there keeps its owner,
// group and mode, and one made anew gets the owner and group of GFILES, so
// the board's own user can still save into both.
TEST(Records, RootsChangesLeaveTheBoardsOwners) {
  if (geteuid() != 0)
    GTEST_SKIP() << "bravinst must run as root";
  TempBoard b;
  b.SetUp(Caller{});
  constexpr int kBoardUser = 4711, kBoardGroup = 4712;
  ASSERT_EQ(chown(b.GFiles().c_str(), kBoardUser, kBoardGroup), 0);
  ASSERT_EQ(chmod(b.GFiles().c_str(), 0775), 0);
  b.Write(MessagePath(b), MessageRecord(kOldLines));
  ASSERT_EQ(chown(MessagePath(b).c_str(), kBoardUser, kBoardGroup), 0);
  ASSERT_EQ(chmod(MessagePath(b).c_str(), 0640), 0);

  EXPECT_EQ(Bravinst({"--messages", b.Path(), "--delete", "5"}).Code, 0);
  EXPECT_EQ(Bravinst({"--news", b.Path(), "--write", "-"}, {}, "Root wrote this.\n").Code, 0);
  const struct {
    std::string Path;
    unsigned Mode; // 0: any, with the group's write bit
  } files[] = {{MessagePath(b), 0640}, {b.GFiles() + "/news.qnd", 0}};
  for (const auto &f : files) {
    SCOPED_TRACE(f.Path);
    struct stat st;
    ASSERT_EQ(stat(f.Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kBoardUser));
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(kBoardGroup));
    if (f.Mode != 0) {
      EXPECT_EQ(st.st_mode & 07777, f.Mode);
    } else {
      EXPECT_NE(st.st_mode & S_IWGRP, 0u);
    }
  }
  EXPECT_EQ(ParseMessage(b.Read(MessagePath(b))).Lines[4], "No Message");
}

// ---- callers saving while the sysop deletes ---------------------------------

namespace {

using Record = std::array<std::string, 5>;

Record RecordNow(const TempBoard &b) {
  const MessageFields m = ParseMessage(b.Read(MessagePath(b)));
  EXPECT_EQ(m.Size, 1282u) << Show(m);
  Record r;
  std::copy(m.Lines.begin(), m.Lines.end(), r.begin());
  return r;
}

// What one delete said it did: the number, the text it took out, the record
// it left.
struct DeleteReport {
  int Number = 0;
  std::string Deleted;
  Record Left;
};

// Reads the text of --delete; false when it is not what a delete writes.
bool ReadReport(const std::string &out, int number, DeleteReport &r) {
  const std::string head = "Deleted message " + std::to_string(number) + ": ";
  if (!out.starts_with(head))
    return false;
  std::size_t at = out.find('\n');
  r.Number = number;
  r.Deleted = out.substr(head.size(), at - head.size());
  at = out.find('\n', at + 1); // the list's heading
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string tag = std::to_string(i + 1) + "  ";
    if (at == std::string::npos || out.compare(at + 1, tag.size(), tag) != 0)
      return false;
    const std::size_t end = out.find('\n', at + 1);
    r.Left[i] = out.substr(at + 1 + tag.size(), end - at - 1 - tag.size());
    at = end;
  }
  return at == out.size() - 1;
}

// Whether the saves and the deletes, done one at a time in some order from
// from, give to: each save scrolls the record up and puts its text last, each
// delete finds the text it reported in its slot and leaves the record it
// reported. Any order the lock may have let them in is tried.
bool OneAtATime(const Record &from, std::vector<std::string> saves,
                std::vector<DeleteReport> deletes, const Record &to) {
  if (saves.empty() && deletes.empty())
    return from == to;
  for (std::size_t i = 0; i < saves.size(); ++i) {
    Record next;
    std::copy(from.begin() + 1, from.end(), next.begin());
    next[4] = saves[i];
    std::vector<std::string> rest = saves;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    if (OneAtATime(next, rest, deletes, to))
      return true;
  }
  for (std::size_t i = 0; i < deletes.size(); ++i) {
    const DeleteReport &d = deletes[i];
    Record next = from;
    next[d.Number - 1] = "No Message";
    if (from[d.Number - 1] != d.Deleted || next != d.Left)
      continue;
    std::vector<DeleteReport> rest = deletes;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    if (OneAtATime(next, saves, rest, to))
      return true;
  }
  return false;
}

std::string Shown(const Record &r) {
  std::string s;
  for (const std::string &l : r)
    s += "[" + l + "] ";
  return s;
}

} // namespace

// 32 callers save and bravinst deletes 32 times, in rounds of four callers
// confirming and four deletes starting at the same moment. Every record is
// whole, every caller was told "Saved...", and after each round the record
// is what the saves and deletes give done one at a time, in some order: no
// message went missing but the deleted ones.
TEST(Records, DeletesBesideCallersSavingLoseNoMessage) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(MessagePath(b), MessageRecord(kOldLines));
  constexpr int kRounds = 8, kPerRound = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const Record before = RecordNow(b);
    std::vector<std::unique_ptr<PipedProgram>> callers;
    std::vector<std::string> saves;
    for (int k = 0; k < kPerRound; ++k) {
      saves.push_back("caller " + std::to_string(round * kPerRound + k + 1));
      callers.push_back(std::make_unique<PipedProgram>(DoorOptions(kDoorBin, b)));
      PipedProgram &d = *callers.back();
      ASSERT_TRUE(d.WaitFor("Write Message For Next Users? ")) << Escape(d.Output());
      ASSERT_TRUE(d.Send("Y" + saves.back() + "\r"));
      ASSERT_TRUE(d.WaitFor("Is this what you want? [Y/N]: ")) << Escape(d.Output());
    }
    std::vector<std::unique_ptr<PipedProgram>> deletes;
    std::vector<int> numbers;
    for (int k = 0; k < kPerRound; ++k) {
      ASSERT_TRUE(callers[k]->Send("Y "));
      numbers.push_back((round * kPerRound + k) % 5 + 1);
      ProgramOptions o;
      o.Argv = {kInstallerBin, "--messages", b.Path(), "--delete", std::to_string(numbers.back())};
      o.Env = TestEnvironment({"BRAVIK_DRIVE_", "LANG", "LC_"}, {});
      deletes.push_back(std::make_unique<PipedProgram>(o));
    }
    for (auto &d : callers) {
      d->CloseInput();
      EXPECT_EQ(d->WaitExit(), 0);
      EXPECT_NE(d->Output().find("Saving...\r\nSaved...\r\n"), std::string::npos)
          << Escape(d->Output());
    }
    std::vector<DeleteReport> reports;
    for (int k = 0; k < kPerRound; ++k) {
      EXPECT_EQ(deletes[k]->WaitExit(), 0) << deletes[k]->Output();
      DeleteReport r;
      ASSERT_TRUE(ReadReport(deletes[k]->Output(), numbers[k], r)) << deletes[k]->Output();
      reports.push_back(r);
    }
    const Record after = RecordNow(b);
    EXPECT_TRUE(OneAtATime(before, saves, reports, after))
        << "before " << Shown(before) << "\nafter " << Shown(after);
    EXPECT_EQ(EntriesBesideLocks(b.GFiles()),
              (std::vector<std::string>{"Message.QND", "TODAY.LOG"}));
  }
}

// ---- bad input ---------------------------------------------------------------

// Each refusal: its message on standard error, exit status 2, and not one
// byte of the board changed.
TEST(Records, BadInputIsRefusedAndChangesNothing) {
  struct Case {
    const char *Name;
    std::function<void(const TempBoard &)> Setup;
    std::vector<std::string> Args; // "@" is the board's directory, "@g" its GFILES
    std::string Errors;            // "@"/"@g" likewise; a part of standard error
    std::string Input = "";
  };
  const std::string no_gfiles = "cannot find GFILES ";
  const std::vector<Case> cases = {
      {"NumberZero",
       {},
       {"--messages", "@", "--delete", "0"},
       "--delete: '0' is no message number"},
      {"NumberSix", {}, {"--messages", "@", "--delete", "6"}, "--delete: '6' is no message number"},
      {"NumberWord", {}, {"--messages", "@", "--delete=two"}, "--delete: 'two' is no message"},
      {"NumberNegative", {}, {"--messages", "@", "--delete", "-1"}, "'-1' is no message number"},
      {"NoMessageFile",
       [](const TempBoard &b) { unlink((b.GFiles() + "/Message.QND").c_str()); },
       {"--messages", "@", "--delete", "3"},
       "no message file @g/Message.QND yet: the door makes it at the first call"},
      {"ShortMessageFile",
       [](const TempBoard &b) { b.Write(b.GFiles() + "/Message.QND", std::string(1000, 'x')); },
       {"--messages", "@", "--delete", "3"},
       "@g/Message.QND holds 1000 bytes, fewer than its record of 1282"},
      {"ShortMessageFileListed",
       [](const TempBoard &b) { b.Write(b.GFiles() + "/Message.QND", std::string(1281, 'x')); },
       {"--messages", "@"},
       "@g/Message.QND holds 1281 bytes, fewer than its record of 1282"},
      {"ShortNewsFile",
       [](const TempBoard &b) { b.Write(b.GFiles() + "/NEWS.QND", std::string(100, 'x')); },
       {"--news", "@", "--json"},
       "@g/NEWS.QND holds 100 bytes, fewer than its record of 3851"},
      {"NoConfiguration",
       [](const TempBoard &b) { unlink(b.File("BRAVIK.QNC").c_str()); },
       {"--messages", "@"},
       "cannot read the configuration @/BRAVIK.QNC: No such file or directory"},
      {"GFilesGone",
       [](const TempBoard &b) {
         b.Write("BRAVIK.QNC", ConfigRecord(b.Path() + "/gone", b.Data(), b.Path(), 255, 254));
       },
       {"--news", "@", "--kill"},
       no_gfiles + "@/gone (named by @/BRAVIK.QNC): @/gone: No such file or directory"},
      {"GFilesOptionGone", {}, {"--news", "--gfiles", "@/none", "--write", "-"}, no_gfiles, "x\n"},
      {"WriteFileMissing",
       {},
       {"--news", "@", "--write", "@/missing.txt"},
       "cannot read @/missing.txt: No such file or directory"},
      {"WriteLacksCp437",
       {},
       {"--news", "@", "--write", "-"},
       "standard input: line 2, column 8: \"\xE2\x82\xAC\" (U+20AC) is not in code page 437",
       "ok\nprice 5\xE2\x82\xAC\n"},
      {"WriteSixteenLines",
       {},
       {"--news", "@", "--write", "-"},
       "standard input: line 16: a bulletin holds at most 15 lines, and this text has 16",
       Repeat("x\n", 16)},
      {"WriteLineTooWide",
       {},
       {"--news", "@", "--write", "-"},
       "standard input: line 2 is 79 characters long; a news line holds at most 78",
       "fine\n" + std::string(79, 'w') + "\n"},
      {"WriteTab",
       {},
       {"--news", "@", "--write", "-"},
       "standard input: line 1, column 2: a tab, which the door's news editor does not take",
       "a\tb\n"},
      {"WriteNotUtf8",
       {},
       {"--news", "@", "--write", "-"},
       "standard input: line 1, column 9: byte 0xE9 is not UTF-8",
       "caf\xC3\xA9 caf\xE9\n"},
      {"WriteEndInTheMiddle",
       {},
       {"--news", "@", "--write", "-"},
       "standard input: line 2 reads END, which ends the bulletin there",
       "one\nEND\nthree\n"},
      {"KillWithMessages", {}, {"--messages", "@", "--kill"}, "--kill goes with --news"},
      {"KillAndWrite", {}, {"--news", "@", "--kill", "--write", "-"}, "go one at a time"},
      {"DirectoryAndGFiles", {}, {"--news", "@", "--gfiles", "@g"}, "not both"},
      {"DeleteAlone", {}, {"--delete", "2"}, "--delete goes with --messages"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    b.SetUp(Caller{});
    b.Write(MessagePath(b), MessageRecord(kOldLines));
    b.Write(b.GFiles() + "/NEWS.QND", NewsRecord("12/01/2026", {"Old news.", "END"}));
    if (c.Setup)
      c.Setup(b);
    auto place = [&](std::string s) {
      for (std::size_t at; (at = s.find("@g")) != std::string::npos;)
        s.replace(at, 2, b.GFiles());
      for (std::size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, b.Path());
      return s;
    };
    std::vector<std::string> args;
    for (const std::string &a : c.Args)
      args.push_back(place(a));
    const auto before = SnapshotBesideLocks(b.Path());
    PipedRun r = Bravinst(args, {kUtf8}, c.Input);
    EXPECT_EQ(r.Code, 2) << r.Output << r.Errors;
    EXPECT_EQ(r.Output, "");
    EXPECT_NE(r.Errors.find(place(c.Errors)), std::string::npos) << r.Errors;
    EXPECT_TRUE(r.Errors.starts_with("bravinst: ")) << r.Errors;
    EXPECT_EQ(SnapshotBesideLocks(b.Path()), before);
  }
}

// A write that cannot be saved (a directory stands at the new file's name)
// exits 1 and says what became of the record: kept, or never there.
TEST(Records, FailedSaveSaysWhatBecameOfTheRecord) {
  for (bool there : {true, false}) {
    SCOPED_TRACE(there ? "a record there" : "no record yet");
    TempBoard b;
    b.SetUp(Caller{});
    const std::string news = b.GFiles() + "/NEWS.QND";
    if (there)
      b.Write(news, NewsRecord("12/01/2026", {"Old news.", "END"}));
    std::filesystem::create_directory(b.GFiles() + "/.NEWS.QND.new");
    std::filesystem::create_directory(b.GFiles() + "/.news.qnd.new");
    const auto before = SnapshotBesideLocks(b.Path());
    PipedRun r = Bravinst({"--news", b.Path(), "--write", "-"}, {kUtf8}, "New news.\n");
    EXPECT_EQ(r.Code, 1) << r.Output << r.Errors;
    const std::string head =
        (there ? "bravinst: cannot replace " : "bravinst: cannot write ") + news;
    const std::string tail = there ? "; the old record is kept\n" : "; nothing was written\n";
    EXPECT_TRUE(r.Errors.starts_with(head + ": ")) << r.Errors;
    EXPECT_TRUE(r.Errors.ends_with(tail)) << r.Errors;
    EXPECT_EQ(SnapshotBesideLocks(b.Path()), before);
  }
}

// Each change goes to the system log: what, which record, by which user.
TEST(Records, EachChangeIsInTheSystemLog) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE(); // root only, so the user is root
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(MessagePath(b), MessageRecord(kOldLines));
  const std::string user = "root";
  struct Step {
    std::vector<std::string> Args;
    std::string Input, Logged;
  } steps[] = {
      {{"--messages", b.Path(), "--delete", "4"},
       "",
       "deleted message 4 of " + MessagePath(b) + " (\"m4 fourth\") by user " + user},
      {{"--news", b.Path(), "--write", "-"},
       "one\ntwo\n",
       "wrote the news of " + TodayText() + " (2 lines) into " + b.GFiles() +
           "/news.qnd from standard input by user " + user},
      {{"--news", b.Path(), "--kill"},
       "",
       "killed the news in " + b.GFiles() + "/news.qnd by user " + user},
      {{"--messages", b.Path()}, "", ""},
  };
  for (const Step &s : steps) {
    SystemLogCapture log;
    ProgramOptions o;
    o.Argv = {kInstallerBin};
    o.Argv.insert(o.Argv.end(), s.Args.begin(), s.Args.end());
    o.Env = TestEnvironment({"BRAVIK_DRIVE_", "LANG", "LC_", "SUDO_USER"}, {});
    PipedRun r = RunPiped(log.Wrap(o), s.Input, OutputMode::SeparateErrors);
    EXPECT_EQ(r.Code, 0) << r.Errors;
    std::vector<std::string> texts;
    for (const SystemLogLine &l : log.Lines()) {
      EXPECT_EQ(l.Ident, "bravinst");
      texts.push_back(l.Text);
    }
    EXPECT_EQ(texts,
              s.Logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.Logged});
  }
}
