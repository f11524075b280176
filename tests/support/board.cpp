#include "support/board.h"

#include <sys/stat.h>

#include "support/records.h"

std::vector<std::string> CallerLines(const Caller &c) {
  return {
      std::to_string(c.UserNumber),
      c.Alias,
      c.RealName,
      c.CallSign,
      std::to_string(c.Age),
      c.Sex,
      c.Gold,
      c.LastOn,
      std::to_string(c.ScreenWidth),
      std::to_string(c.ScreenLines),
      std::to_string(c.SecLevel),
      std::to_string(c.CoSysop),
      std::to_string(c.Sysop),
      std::to_string(c.Ansi),
      std::to_string(c.Remote),
      c.SecondsLeft,
      c.GFilesLine,
      c.DataLine,
      c.LogName,
      c.Rate,
      std::to_string(c.ComPort),
      c.SystemName,
      c.SysopName,
      c.LogonTime,
      c.TimeOn,
      std::to_string(c.UploadK),
      std::to_string(c.Uploads),
      std::to_string(c.DownloadK),
      std::to_string(c.Downloads),
  };
}

std::string ChainLines(const std::vector<std::string> &lines, std::string_view eol) {
  std::string out;
  for (const std::string &line : lines)
    out += line + std::string(eol);
  return out;
}

std::string ChainText(const Caller &c) { return ChainLines(CallerLines(c), c.LineEnd); }

std::vector<std::string> DefaultChain(const std::string &gfiles_line) {
  Caller c;
  c.GFilesLine = gfiles_line;
  c.DataLine = "/data/";
  return CallerLines(c);
}

std::vector<std::string> DoorSysLines() {
  return {"COM1:",     "38400", "8",        "2",           "38400",      "Y",         "Y",
          "Y",         "Y",     "Jo Smith", "Springfield", "555-1234",   "555-5678",  "SECRET",
          "100",       "42",    "12/20/26", "5400",        "90",         "GR",        "24",
          "N",         "1,2",   "1",        "01/01/99",    "77",         "Z",         "3",
          "4",         "0",     "999999",   "01/01/80",    "C:\\MAIN\\", "C:\\GEN\\", "Sam Sysop",
          "Night Owl", "00:05", "Y",        "Y",           "Y",          "7",         "0",
          "12/01/26",  "10:00", "09:00",    "9999",        "0",          "512",       "1024",
          "None",      "0",     "0"};
}

std::vector<std::string> Door32Lines(int comm_type, int handle) {
  return {std::to_string(comm_type),
          std::to_string(handle),
          "38400",
          "Test BBS",
          "77",
          "Jo Smith",
          "Night Owl",
          "100",
          "90",
          "1",
          "2"};
}

std::vector<std::string> DorInfoLines() {
  return {"Test BBS", "SAM",   "SYSOP", "COM1",        "38400 BAUD,N,8,1",
          "0",        "NIGHT", "OWL",   "Springfield", "1",
          "100",      "90",    "-1"};
}

std::vector<std::string> FirstLines(std::vector<std::string> lines, std::size_t n) {
  lines.resize(n);
  return lines;
}

TempBoard::TempBoard() {
  Mkdir("gfiles");
  Mkdir("data");
}

std::string TempBoard::GFiles() const { return Path() + "/gfiles"; }
std::string TempBoard::Data() const { return Path() + "/data"; }

void TempBoard::WriteConfig(int sysop, int cosysop) const {
  Write("BRAVIK.QNC", ConfigRecord(GFiles(), Data(), Path(), sysop, cosysop));
}

void TempBoard::WriteChain(const Caller &c) const {
  Caller filled = c;
  if (filled.GFilesLine.empty())
    filled.GFilesLine = GFiles() + "/";
  if (filled.DataLine.empty())
    filled.DataLine = Data() + "/";
  Write("CHAIN.TXT", ChainText(filled));
}

void TempBoard::CreateLog() const { Write(GFiles() + "/TODAY.LOG", ""); }

void TempBoard::SetUp(const Caller &c, int sysop, int cosysop) const {
  WriteConfig(sysop, cosysop);
  WriteChain(c);
  CreateLog();
}

void TempBoard::OpenToNobody() const {
  chmod(Path().c_str(), 0755);
  chmod(Data().c_str(), 0755);
  chmod(File("BRAVIK.QNC").c_str(), 0666);
  chmod(File("CHAIN.TXT").c_str(), 0644);
}

ProgramOptions DoorOptions(const std::string &bin, const TempBoard &b,
                           std::vector<std::string> extra_env) {
  ProgramOptions o;
  o.Argv = {bin, b.Path()};
  o.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};
  for (std::string &v : extra_env)
    o.Env.push_back(std::move(v));
  return o;
}
