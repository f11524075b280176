#include "door/messages.h"

#include <gtest/gtest.h>

#include "tests/support/door_fixture.h"

namespace {

const std::vector<std::string> kDefault(5, "[No Message]");
const std::string kPause = "\x1b[24;36H\x1b[0;0;35m\x1b[40m[Press Any Key]\x1b[0;0;37m\x1b[40m";

std::string Rub15() {
  std::string r;
  for (int i = 0; i < 15; ++i)
    r += "\x08 \x08";
  return r;
}

using MessagesTest = DoorFixture;

TEST_F(MessagesTest, FirstCallerGetsTheDefaultRecordAndTheBoard) {
  EXPECT_EQ(Run(MessagesForNextUsers, "n!"), -1);
  EXPECT_EQ(Escape(board_.Read(Gf("Message.QND"))), Escape(MessageRecord(kDefault)));
  std::string want = "\x1b[15;5H\x1b[0;1;37m\x1b[40m[\x1b[0;1;31mMessages from last users"
                     "\x1b[0;1;37m]"
                     "\x1b[16;5H\x1b[0;1;33m\x1b[40m[No Message]\r\n"
                     "\x1b[17;5H\x1b[0;1;37m[No Message]\r\n"
                     "\x1b[18;5H\x1b[0;1;33m[No Message]\r\n"
                     "\x1b[19;5H\x1b[0;1;37m[No Message]\r\n"
                     "\x1b[20;5H\x1b[0;1;33m[No Message]\r\n"
                     "\x1b[0;1;37m\x1b[40m\x1b[22;1H   Write Message For Next Users? "
                     "\x1b[0;1;32m\x1b[40m[Y/N]: N\r\n"
                     "\x1b[22;1H               No Message entered..           \r\n" +
                     kPause + Rub15() + "\x1b[0;0;32m\x1b[40m\r\n";
  EXPECT_EQ(Escape(Fake.Output), Escape(want));
  EXPECT_EQ(Log(), "");
}

TEST_F(MessagesTest, SavedMessageScrollsTheRecord) {
  board_.Write(Gf("Message.QND"), MessageRecord({"one", "two", "three", "four", "five"}, 7));
  EXPECT_EQ(Run(MessagesForNextUsers, "yHello next caller\ry!"), -1);
  EXPECT_EQ(Escape(board_.Read(Gf("Message.QND"))),
            Escape(MessageRecord({"two", "three", "four", "five", "Hello next caller"})));
  EXPECT_NE(Fake.Output.find("[Y/N]: Y\r\n\r\n\x1b[0;1;37m\x1b[40mEnter Message [71 chars]: \r\n"
                             "Hello next caller\r\n\r\nIs this what you want? [Y/N]: Y\r\n\r\n"
                             "Saving...\r\nSaved...\r\n" +
                             kPause),
            std::string::npos)
      << Escape(Fake.Output);
  EXPECT_EQ(Log(), " - Changed Next User Message..\r\n");
}

TEST_F(MessagesTest, AnswerNAtTheConfirmationLeavesTheFileButLogs) {
  Run(MessagesForNextUsers, "n!");
  std::string before = board_.Read(Gf("Message.QND"));
  EXPECT_EQ(Run(MessagesForNextUsers, "YNot this\rqN!"), -1);
  EXPECT_EQ(board_.Read(Gf("Message.QND")), before);
  EXPECT_EQ(Log(), " - Changed Next User Message..\r\n");
  // The scrolled record stays in memory for the sysop's commands.
  EXPECT_EQ(Message.Lines[4], "Not this");
  EXPECT_EQ(Message.Lines[0], "[No Message]");
}

TEST_F(MessagesTest, EmptyMessageAndTheSeventyFirstCharacter) {
  Run(MessagesForNextUsers, "n!");
  EXPECT_EQ(Run(MessagesForNextUsers, "y\ry!"), -1);
  std::vector<std::string> want(4, "[No Message]");
  want.push_back("");
  EXPECT_EQ(board_.Read(Gf("Message.QND")), MessageRecord(want));
  // Typing a 71st character ends the input at once; the partial word is lost.
  std::string typed = std::string(60, 'a') + " " + std::string(10, 'b');
  EXPECT_EQ(Run(MessagesForNextUsers, "y" + typed + "y!"), -1);
  EXPECT_EQ(Message.Lines[4].Str(), std::string(60, 'a'));
}

TEST_F(MessagesTest, LargerFileShrinksToOneRecordOnSave) {
  board_.Write(Gf("Message.QND"), MessageRecord(kDefault) + std::string(5000, 'x'));
  Run(MessagesForNextUsers, "ynew\ry!");
  EXPECT_EQ(board_.Read(Gf("Message.QND")).size(), kMessageRecSize);
}

TEST_F(MessagesTest, ShortFileIsARunTimeError) {
  board_.Write(Gf("Message.QND"), MessageRecord(kDefault).substr(0, 1281));
  EXPECT_EQ(Run(MessagesForNextUsers, "n!"), 100);
  EXPECT_TRUE(Fake.Output.starts_with("Runtime error 100 at ")) << Escape(Fake.Output);
  EXPECT_EQ(board_.Read(Gf("Message.QND")).size(), 1281u);
}

TEST_F(MessagesTest, MissingGFilesDirectoryIsARunTimeError) {
  Config.GFilesPath = board_.File("no-such-dir");
  EXPECT_EQ(Run(MessagesForNextUsers, "n!"), 2);
  EXPECT_TRUE(Fake.Output.starts_with("Runtime error 002 at ")) << Escape(Fake.Output);
}

TEST_F(MessagesTest, SavePutsTheLineOnTopOfWhatAnotherNodeSavedMeanwhile) {
  board_.Write(Gf("Message.QND"), MessageRecord({"1", "2", "3", "4", "5"}));
  // While this caller types, a caller on another node saves a message.
  Fake.BeforeKey[3] = [&] {
    board_.Write(Gf("Message.QND"), MessageRecord({"2", "3", "4", "5", "other node"}));
  };
  EXPECT_EQ(Run(MessagesForNextUsers, "ymine\ry!"), -1);
  EXPECT_EQ(board_.Read(Gf("Message.QND")), MessageRecord({"3", "4", "5", "other node", "mine"}));
  EXPECT_EQ(Fake.CriticalDepth, 0);
}

// A cursor key whose rest comes a few milliseconds after its ESC types
// nothing into the message.
TEST_F(MessagesTest, ACursorKeyCutByTheNetworkIsNotTyped) {
  Fake.PollableKeys = 4; // y, a, b and the ESC; [A comes 5 ms later
  Fake.LateKeyMs = 5;
  EXPECT_EQ(Run(MessagesForNextUsers, "yab\x1b[Acd\ry!"), -1);
  EXPECT_EQ(Message.Lines[4], "abcd");
}

TEST_F(MessagesTest, HangUpWhileTypingSavesNothing) {
  board_.Write(Gf("Message.QND"), MessageRecord({"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Run(MessagesForNextUsers, "yhalf a mess"), -2);
  EXPECT_EQ(board_.Read(Gf("Message.QND")), MessageRecord({"1", "2", "3", "4", "5"}));
}

} // namespace
