// bravinst: asks the sysop for the board's directories and the two access
// levels and writes them as BRAVIK.QNC into the board's main directory.
#include <string>

#include "base/config_rec.h"
#include "base/map_path.h"
#include "base/system_log.h"
#include "installer/console.h"
#include "installer/files.h"

namespace {

ConfigRec Config; // starts as zero bytes; the answers fill it

// The answers come in the order a sysop thinks of them, not in the record's.
void AskQuestions() {
  ClearScreen();
  SetColor(15);
  WriteLine("BRAVIK v2.4 Installation Program  By Tamsolt // Quendry Software ");
  WriteLine("");
  SetColor(4);
  WriteLine("Ex: C:\\BBS");
  SetColor(14);
  Write("   Enter full path for BBS: ");
  SetColor(15);
  Config.BbsPath = ReadLine(Str255::kCapacity);
  WriteLine("");
  SetColor(4);
  WriteLine("Ex: C:\\BBS\\GFILES");
  SetColor(14);
  Write("Enter full path for GFILES: ");
  SetColor(15);
  Config.GFilesPath = ReadLine(Str255::kCapacity);
  SetColor(15);
  WriteLine("");
  SetColor(4);
  WriteLine("EX: C:\\BBS\\DATA");
  SetColor(14);
  Write("  Enter full path for DATA: ");
  SetColor(15);
  Config.DataPath = ReadLine(Str255::kCapacity);
  WriteLine("");
  ClearScreen();
  SetColor(14);
  WriteLine("");
  Write(" What is the Sysop's access level (EX: 255): ");
  SetColor(15);
  Config.SysopLevel = static_cast<std::int16_t>(ReadInteger());
  WriteLine("");
  SetColor(14);
  Write("What is the Co-Sysop's access level (EX: 254): ");
  SetColor(15);
  Config.CoSysopLevel = static_cast<std::int16_t>(ReadInteger());
  WriteLine("");
  SetColor(15);
  WriteLine("Configuring BRAVIK...");
}

// How to go on from here, for the boards that run on Linux.
void ShowClosingScreen(const std::string &file) {
  SetColor(7);
  ClearScreen();
  WriteLine("BRAVIK is configured: " + file);
  WriteLine("");
  WriteLine("Now register the door in your board's setup as a program that runs at");
  WriteLine("each logon, a standard I/O (stdio) door started with its directory:");
  WriteLine("");
  WriteLine("   bravik " + DirectoryOf(file));
  WriteLine("");
  WriteLine("WWIV 5: wwivconfig.  Synchronet: scfg, External Programs.  Mystic: mystic -cfg.");
  WriteLine("The manual page (man bravik) has the details.");
}

} // namespace

int main() {
  SystemLogOpen("bravinst");
  AskQuestions();
  // The main directory as typed is the base of the name, unchanged.
  const std::string file = MapPath(Config.BbsPath.Str() + "\\BRAVIK.QNC", ProcessEnv);
  const ConfigBytes rec = EncodeConfig(Config);
  switch (ReplaceFile(file, rec.data(), rec.size())) {
  case WriteResult::CannotCreate:
    WriteLine("Uh oh, Error in configuring..");
    return 0;
  case WriteResult::CannotWrite:
    WriteLine("Error:  Cannot Write CONFIG.QNC");
    return 0;
  case WriteResult::Written:
    break;
  }
  ShowClosingScreen(file);
  return 0;
}
