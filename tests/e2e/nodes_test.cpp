// Several nodes set up by one loop of the installer's options: each node's
// own directory with its BRAVIK.QNC, each naming that node's drop-file
// directory and one GFILES directory for all. Three callers, one per node,
// each meet their own drop file and all keep one message file.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/records.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(Nodes, ThreeNodesShareOneGFiles) {
  TempBoard b;
  const int kNodes = 3;
  auto drop_dir = [&](int n) { return b.Path() + "/e/" + std::to_string(n) + "/temp"; };
  auto node_dir = [&](int n) { return b.Path() + "/bravik/node" + std::to_string(n); };

  // The loop a sysop runs once, as the guide (docs/nodes.md) gives it.
  for (int n = 1; n <= kNodes; ++n) {
    ProgramOptions o;
    o.Argv = {kInstallerBin, "--bbs",  drop_dir(n),     "--gfiles", b.GFiles(),
              "--data",      b.Data(), "--sysop-level", "255",      "--cosysop-level",
              "254",         "--into", node_dir(n)};
    o.Env = TestEnvironment({"BRAVIK_DRIVE_"}, {});
    PipedRun r = RunPiped(o, "", OutputMode::SeparateErrors);
    ASSERT_EQ(r.Code, 0) << r.Errors;
    EXPECT_EQ(r.Output, "BRAVIK is configured: " + node_dir(n) + "/BRAVIK.QNC\n");
  }
  // The board writes each node's drop file, with the node's own log.
  for (int n = 1; n <= kNodes; ++n) {
    Caller c;
    c.Alias = "Caller of node " + std::to_string(n);
    c.GFilesLine = drop_dir(n) + "/";
    c.LogName = "node.log";
    b.Write(drop_dir(n) + "/CHAIN.TXT", ChainText(c));
    b.Write(drop_dir(n) + "/node.log", "");
    ProgramOptions check;
    check.Argv = {kInstallerBin, "--check", node_dir(n)};
    check.Env = TestEnvironment({"BRAVIK_DRIVE_"}, {});
    PipedRun r = RunPiped(check, "", OutputMode::SeparateErrors);
    EXPECT_EQ(r.Code, 0) << r.Output;
    EXPECT_TRUE(r.Output.ends_with("\nVerdict: a call would work.\n")) << r.Output;
  }

  for (int n = 1; n <= kNodes; ++n) {
    ProgramOptions o;
    o.Argv = {kDoorBin, node_dir(n)};
    o.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};
    Call call(o);
    // The welcome screen greets the caller of this node's own drop file.
    ASSERT_TRUE(call.SkipPast("CALLER OF NODE " + std::to_string(n) + " #12!"));
    // The message of the node before is already on the shared board.
    if (n > 1) {
      ASSERT_TRUE(call.SkipPast("from node " + std::to_string(n - 1)));
    }
    ASSERT_TRUE(call.SkipPast("[Y/N]: "));
    ASSERT_TRUE(call.Key("y"));
    ASSERT_TRUE(call.SkipPast("Enter Message [71 chars]: \r\n"));
    ASSERT_TRUE(call.Key("from node " + std::to_string(n) + "\r"));
    ASSERT_TRUE(call.SkipPast("Is this what you want? [Y/N]: "));
    ASSERT_TRUE(call.Key("Y"));
    ASSERT_TRUE(call.SkipPast("Saved...\r\n" + PausePrompt()));
    ASSERT_TRUE(call.Key(" "));
    ASSERT_TRUE(call.SkipPast("[No News available] \r\n" + kGrey));
    EXPECT_EQ(call.End(), 0);
    EXPECT_EQ(b.Read(drop_dir(n) + "/node.log"), " - Changed Next User Message..\r\n") << n;
  }

  MessageFields m = ParseMessage(b.Read(b.GFiles() + "/Message.QND"));
  EXPECT_EQ(m.Size, 1282u) << Show(m);
  EXPECT_EQ(m.Lines[2], "from node 1") << Show(m);
  EXPECT_EQ(m.Lines[3], "from node 2") << Show(m);
  EXPECT_EQ(m.Lines[4], "from node 3") << Show(m);
  // One message file for all: none in any node's directories.
  for (int n = 1; n <= kNodes; ++n)
    for (const std::string &dir : {drop_dir(n), node_dir(n)})
      for (const auto &e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename(), "Message.QND") << dir;
}

} // namespace
