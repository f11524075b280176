#include "door/sysop.h"

#include "door/messages.h"
#include "door/news.h"
#include "door/state.h"
#include "kit/files.h"
#include "kit/keyboard.h"
#include "kit/output.h"
#include "kit/platform.h"
#include "kit/sysoplog.h"

namespace {

void DeleteMessages() {
  SetColor(14, 0);
  PrintLn("");
  Print("Delete Next User Messages? ");
  SetColor(10, 0);
  Print("[Y/N]: ");
  std::uint8_t c = AskChoice("YN");
  if (c == 'Y') {
    SysopLog("Deleted Next User Message");
    for (Str255 &line : Message.Lines)
      line = kDeletedMessage;
    std::uint8_t buf[kMessageRecSize] = {};
    EncodeMessage(Message, buf);
    const FileStatus saved = SaveBoardRecord(GFilesFile(kMessageFile), kMessageFile, buf,
                                             ReadFirst::No, [](bool) { return true; });
    if (saved.Failed())
      RunErrorOn(saved, HostPath(GFilesFile(kMessageFile)));
  } else {
    SetColor(132, 0);
    PrintLn("Aborted..");
    SetColor(15, 0);
    PrintLn("");
  }
}

void Help() {
  SetColor(14, 0);
  PrintLn(" Bravik 2.2 by Tamsolt //  [Sysop Help Commands] ");
  PrintLn("");
  SetColor(15, 0);
  PrintLn(" [?]  This Help ");
  PrintLn(" [C]  Continue without change ");
  PrintLn(" [D]  Delete Next User Message");
  PrintLn(" [K]  Kill News");
  PrintLn(" [W]  Write New News");
  PrintLn("");
  SetColor(10, 0);
}

} // namespace

void SysopMode() {
  PrintLn("Sysop Mode Activated...");
  SetColor(10, 0);
  for (;;) {
    Print("[C,D,K,W,?]: ");
    std::uint8_t c = AskChoice("CDKW?");
    switch (c) {
    case 'C':
      PrintLn("Continuing...");
      return;
    case 'D':
      DeleteMessages();
      break;
    case 'K':
      KillNews();
      break;
    case 'W':
      WriteNews();
      return;
    default:
      Help();
      break;
    }
  }
}
