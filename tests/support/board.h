// A board of its own for each test: a temporary directory with the door's
// configuration file, the board's drop file and its GFILES and DATA folders,
// and the caller that the drop file describes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/program.h"
#include "support/temp_dir.h"

/// The caller as the board describes it in CHAIN.TXT, one field per line: the
/// default caller of every test.
struct Caller {
  int UserNumber = 12;                              // line 1
  std::string Alias = "Jo Smith";                   // line 2
  std::string RealName = "Joanne Smith";            // line 3
  std::string CallSign = "KA1ABC";                  // line 4
  int Age = 30;                                     // line 5
  std::string Sex = "F";                            // line 6
  std::string Gold = "0.00";                        // line 7
  std::string LastOn = "12/20/2026";                // line 8
  int ScreenWidth = 80;                             // line 9
  int ScreenLines = 25;                             // line 10
  int SecLevel = 10;                                // line 11
  int CoSysop = 0, Sysop = 0, Ansi = 1, Remote = 1; // lines 12 to 15
  std::string SecondsLeft = "3600.00";              // line 16
  std::string GFilesLine;            // line 17; TempBoard::WriteChain: empty means GFiles() + "/"
  std::string DataLine;              // line 18; TempBoard::WriteChain: empty means Data() + "/"
  std::string LogName = "TODAY.LOG"; // line 19
  std::string Rate = "38400";        // line 20
  int ComPort = 0;                   // line 21
  std::string SystemName = "Test Board";                       // line 22
  std::string SysopName = "The Sysop";                         // line 23
  std::string LogonTime = "0.00", TimeOn = "0.00";             // lines 24 and 25
  int UploadK = 5, Uploads = 1, DownloadK = 10, Downloads = 2; // lines 26 to 29
  std::string LineEnd = "\r\n";                                // written after every line
};

/// The 29 lines of the drop file, fields exactly as given (an empty GFilesLine
/// or DataLine gives an empty line here).
std::vector<std::string> CallerLines(const Caller &c);
/// The lines, each followed by eol.
std::string ChainLines(const std::vector<std::string> &lines, std::string_view eol = "\r\n");
/// ChainLines of the caller's fields with the caller's LineEnd.
std::string ChainText(const Caller &c);
/// The default caller's lines with GFILES at gfiles_line and DATA at "/data/".
std::vector<std::string> DefaultChain(const std::string &gfiles_line);

// The drop files of the other boards, for one caller: alias "Night Owl"
// (DORINFO1.DEF: "NIGHT OWL"), real name "Jo Smith", user 77, level 100, 90
// minutes (5400 seconds) left, ANSI, node 2, the board "Test BBS".
// DOOR.SYS: all 52 lines, 3 and 4 files up and down, 512k and 1024k, last
// call 12/20/26, the sysop "Sam Sysop". Its short form is the first 31.
std::vector<std::string> DoorSysLines();
// DOOR32.SYS with its comm type and socket handle on lines 1 and 2.
std::vector<std::string> Door32Lines(int comm_type, int handle);
// DORINFO1.DEF, on port COM1, the sysop "SAM SYSOP".
std::vector<std::string> DorInfoLines();
// The first n of lines: a drop file that ends early.
std::vector<std::string> FirstLines(std::vector<std::string> lines, std::size_t n);

class TempBoard : public TempDir {
public:
  TempBoard();                // makes GFiles() and Data()
  std::string GFiles() const; // Path() + "/gfiles"
  std::string Data() const;   // Path() + "/data"
  /// Path()/BRAVIK.QNC naming GFiles(), Data() and Path().
  void WriteConfig(int sysop = 255, int cosysop = 254) const;
  /// Path()/CHAIN.TXT, with the board's GFILES and DATA directories filled in
  /// where the caller leaves lines 17 and 18 empty.
  void WriteChain(const Caller &c) const;
  /// An empty GFiles()/TODAY.LOG: the door appends to the log but never makes it.
  void CreateLog() const;
  /// Ready for a call: WriteConfig, WriteChain and CreateLog.
  void SetUp(const Caller &c, int sysop = 255, int cosysop = 254) const;
  /// Opens the board to user 65534 (directories 0755, BRAVIK.QNC 0666, as a
  /// board that runs its doors under another user sets them up).
  void OpenToNobody() const;
};

/// Runs bin on the board as the board would: {bin, b.Path()}, with only
/// TERM=ansi, PATH=/usr/bin:/bin and extra_env (such as "BBS=WWIV 4.24") in
/// the environment, on an 80x25 terminal, in the test's working directory.
ProgramOptions DoorOptions(const std::string &bin, const TempBoard &b,
                           std::vector<std::string> extra_env = {});
