#include "door/news.h"

#include <string>

#include "door/state.h"
#include "kit/files.h"
#include "kit/keyboard.h"
#include "kit/lineedit.h"
#include "kit/output.h"
#include "kit/platform.h"
#include "kit/session.h"
#include "kit/sysoplog.h"

NewsRec News;

void NewsReset() { News = NewsRec{}; }

namespace {
std::string Rule(std::size_t n) { return std::string(n, '\xCD'); }
} // namespace

void ClearNewsLines() {
  for (Str255 &line : News.NewsLines)
    line = "";
}

void KillNews() {
  SysopLog("Killed the News..");
  PrintLn("");
  SetColor(14, 0);
  Print("Kill News ");
  SetColor(9, 0);
  Print("[Y/N]: ");
  std::uint8_t c = AskChoice("YN");
  if (c == 'N')
    return;

  std::uint8_t buf[kNewsRecSize] = {};
  FileStatus st = SaveBoardRecord(GFilesFile(kNewsFile), kNewsFile, buf, ReadFirst::No, [&](bool) {
    News = KilledNews();
    EncodeNews(News, buf);
    return true;
  });
  SetColor(132, 0);
  if (st.Ok()) {
    PrintLn("News has been killed.");
    PrintLn("");
    PrintLn("");
  } else {
    PrintLn("News file error. Cannot Kill.");
  }
  SetColor(10, 0);
}

void WriteNews() {
  SysopLog("Wrote News..");
  ClearScreen();
  SetColor(14, 0);
  PrintLn("Write News");
  SetColor(15, 0);
  PrintLn("Date: " + TodayStr.Str());
  PrintLn(Rule(20));
  PrintLn("Enter Text [/s to save]: ");
  PrintLn("");
  ClearNewsLines();
  // The record has 15 lines. The 15th ends the input whatever it holds: it is
  // kept as typed, without an "END" after it, and a word that overflows it
  // is dropped with the rest of that line's overflow.
  for (std::size_t k = 0; k < kNewsLineCount; ++k) {
    Str255 spill;
    Str255 &carry = k + 1 < kNewsLineCount ? News.NewsLines[k + 1] : spill;
    LineInput(News.NewsLines[k], 78, carry);
    if (News.NewsLines[k] == "/s" || News.NewsLines[k] == "/S") {
      News.NewsLines[k] = kNewsEnd;
      break;
    }
  }
  News.NewsDate = TodayStr.View();
  SetColor(10, 0);
  PrintLn("Saving..");

  std::uint8_t buf[kNewsRecSize] = {};
  EncodeNews(News, buf);
  FileStatus st = SaveBoardRecord(GFilesFile(kNewsFile), kNewsWriteName, buf, ReadFirst::No,
                                  [](bool) { return true; });
  PrintLn(st.Ok() ? "Saved..." : "File Error...");
}

void ShowNews() {
  PrintLn("[Checking for news]  ");
  RecFile f;
  if (RecOpen(f, GFilesFile(kNewsFile), kNewsRecSize, IfMissing::Quiet).Failed()) {
    SetColor(10, 0);
    PrintLn("[No News available] ");
    SetColor(7, 0);
    return;
  }
  std::uint8_t buf[kNewsRecSize];
  if (FileStatus st = RecRead(f, buf); st.Failed())
    RunErrorOn(st, f.Path);
  if (FileStatus st = RecClose(f); st.Failed())
    RunErrorOn(st, f.Path);
  News = DecodeNews(buf);

  SetColor(15, 0);
  if (NewsIsKilled(News)) {
    SetColor(10, 0);
    PrintLn("[No News Available]");
    SetColor(7, 0);
    return;
  }
  Str255 question =
      "Read " + DoorSession.SystemName.Str() + " news, issue date: " + News.NewsDate.Str() + "? ";
  Print(question.View());
  SetColor(3, 0);
  Print("[Y/N]: ");
  std::uint8_t c = AskChoice("YN");
  if (c == 'N') {
    SysopLog("[BRAVIK] = Skipped the News..");
    SetColor(15, 0);
    PrintLn("");
    SetColor(7, 0);
    return;
  }
  SysopLog("[BRAVIK] = Read the News..");
  SetColor(14, 0);
  PrintLn("");
  Print(Rule(2) + "[");
  SetColor(11, 0);
  Print("News Letter");
  SetColor(14, 0);
  PrintLn("]" + Rule(64));
  SetColor(15, 0);
  PrintLn("Date: " + News.NewsDate.Str());
  SetColor(14, 0);
  PrintLn(Rule(16));
  PrintLn("");
  SetColor(15, 0);
  for (std::string_view line : NewsText(News))
    PrintLn(line);
  PrintLn("");
  SetColor(14, 0);
  PrintLn(Rule(79));
  SetColor(10, 0);
  PrintLn("[-End of news-]");
  PauseKey();
  PrintLn("");
  PrintLn("");
  SetColor(7, 0);
}
