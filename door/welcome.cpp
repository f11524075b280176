#include "door/welcome.h"

#include <string>

#include "door/state.h"
#include "kit/format.h"
#include "kit/output.h"
#include "kit/session.h"

void WelcomeScreen() {
  const DoorSessionRec &s = DoorSession;
  ClearScreen();
  DrawBox(4, 2, 76, 14, 7);
  SetColor(1, 0);
  DrawBox(4, 15, 76, 21, 7);
  DrawBox(5, 5, 40, 9, 1);
  PrintLn("");

  GotoXY(6, 2);
  SetColor(14, 0);
  Print("[");
  SetColor(15, 0);
  Print("BRAVIK");
  SetColor(9, 0);
  Print(" v3.01");
  SetColor(15, 0);
  Print(" By Tamsolt ");
  SetColor(7, 0);
  Print(" Quendry Software");
  SetColor(14, 0);
  PrintLn("]");
  PrintLn("");

  GotoXY(6, 3);
  SetColor(15, 0);
  Print(" Welcome to: ");
  SetColor(10, 0);
  PrintLn(s.SystemName.View());
  SetColor(15, 0);
  GotoXY(6, 4);
  Print("      Hello, ");
  SetColor(14, 0);
  PrintLn(UserTag() + "!");
  SetColor(15, 0);
  GotoXY(6, 6);
  Print("    Last Call: ");
  SetColor(14, 0);
  PrintLn(s.LastOn.View());
  SetColor(15, 0);
  GotoXY(6, 8);
  Print("     Today is: ");
  SetColor(14, 0);
  PrintLn(TodayStr.View());
  PrintLn("");

  SetColor(140, 0);
  GotoXY(47, 8);
  std::int32_t level = s.SecLevel;
  if (level < Config.CoSysopLevel)
    PrintLn("[You have normal access]");
  if (level == Config.CoSysopLevel)
    PrintLn("[You have Co-Sysop Access]");
  if (level == Config.SysopLevel)
    PrintLn("[You have Sysop Access]");
  PrintLn("");

  GotoXY(40, 4);
  SetForeground(15);
  Print("Your amount of time: ");
  SetForeground(9);
  PrintLn(TimeLeftText());
  GotoXY(50, 7);
  SetColor(9, 1);
  PrintLn("      Status      ");
  GotoXY(6, 11);
  SetForeground(15);
  PrintLn("You have downloaded " + IntToStr(s.Downloads) + " files");
  GotoXY(6, 12);
  PrintLn("Which is " + IntToStr(s.DownloadK) + "k in total");
  GotoXY(46, 11);
  PrintLn("You have uploaded " + IntToStr(s.Uploads) + " files");
  GotoXY(46, 12);
  PrintLn("Which is " + IntToStr(s.UploadK) + "k in total");

  SetForeground(2);
  GotoXY(45, 9);
  Print("[");
  SetForeground(10);
  Print(s.UploadK >= s.DownloadK ? "Your file activity is good" : "Your file activity is bad");
  SetForeground(2);
  Print("]");
}
