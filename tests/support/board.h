// A board of its own for each test: a temporary directory with the door's
// configuration file, the board's drop file and its GFILES and DATA folders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"

// The caller as the board describes it in CHAIN.TXT, one field per line.
struct Caller {
  int UserNumber = 12;                              // line 1
  std::string Alias = "Jo Smith";                   // line 2
  std::string RealName = "Joanne Smith";            // line 3
  std::string CallSign = "";                        // line 4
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
  std::string SystemName = "Test Board";                      // line 22
  std::string SysopName = "The Sysop";                        // line 23
  std::string LogonTime = "0.00", TimeOn = "0.00";            // lines 24 and 25
  int UploadK = 0, Uploads = 0, DownloadK = 0, Downloads = 0; // lines 26 to 29
  std::string LineEnd = "\r\n";                               // written after every line
};

// The 29 lines of the drop file, each followed by LineEnd, fields exactly as
// given (an empty GFilesLine or DataLine gives an empty line here).
std::string ChainText(const Caller &c);

// The 774 bytes of BRAVIK.QNC as the installer writes them: GFilesPath at 0,
// DataPath at 256, BbsPath at 512 (a length byte and 255 bytes, zero after the
// text; a longer path is cut to 255), two zero bytes at 768, SysopLevel and
// CoSysopLevel as 16-bit little-endian words at 770 and 772.
std::string ConfigFileBytes(const std::string &gfiles, const std::string &data,
                            const std::string &bbs, int sysop_level, int cosysop_level);

// A directory under $TMPDIR (or /tmp), removed with all it holds at the end.
// The whole file, or "" when it cannot be opened.
std::string ReadWholeFile(const std::string &path);

class TempBoard {
public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard &) = delete;
  TempBoard &operator=(const TempBoard &) = delete;

  std::string Dir() const;    // absolute, no trailing '/': BRAVIK.QNC and CHAIN.TXT
  std::string GFiles() const; // Dir() + "/gfiles", created
  std::string Data() const;   // Dir() + "/data", created
  // Dir()/BRAVIK.QNC naming GFiles(), Data() and Dir().
  void WriteConfig(int sysop = 255, int cosysop = 254) const;
  // Dir()/CHAIN.TXT, with the board's GFILES and DATA directories filled in
  // where the caller leaves lines 17 and 18 empty.
  void WriteChain(const Caller &c) const;
  // An empty GFiles()/TODAY.LOG: the door appends to the log but never makes it.
  void CreateLog() const;
  // A path that does not start with '/' is taken inside Dir().
  std::string ReadFile(const std::string &path) const;                   // "" when absent
  void WriteFile(const std::string &path, std::string_view bytes) const; // makes folders
  bool Exists(const std::string &path) const;
  std::string Path(const std::string &path) const; // the absolute path meant

private:
  std::string dir_;
};

// Runs bin on the board as the board would: {bin, b.Dir()}, with only
// TERM=ansi, PATH=/usr/bin:/bin and extra_env (such as "BBS=WWIV 4.24") in
// the environment, on an 80x25 terminal, in the test's working directory.
PtyOptions DoorOptions(const std::string &bin, const TempBoard &b,
                       std::vector<std::string> extra_env = {});
