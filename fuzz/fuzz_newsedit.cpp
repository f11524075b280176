// The sysop's news editor fed any keys: fifteen lines chained by their word
// wrap, "/s" to save, the record replaced whole or not at all.
#include <cstdint>
#include <string>

#include "door/news.h"
#include "door/state.h"
#include "fuzz/record_support.h"
#include "tests/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string gfiles = FreshGFiles();
  std::string file = gfiles + "/NEWS.QND";
  NewsRec old{};
  old.NewsDate = "KILLED";
  const std::string old_bytes = Encoded(old);
  WriteFile(file, old_bytes);
  StartCall(gfiles);
  TodayStr = "12/22/2026";
  Fake.Keys.assign(reinterpret_cast<const char *>(data), size);
  const ScreenEnd end = RunScreen(WriteNews);
  CheckEnd(end, "the news editor", kMayHangUp);
  const bool hung_up = end.HungUp();
  FUZZ_CHECK(Fake.CriticalDepth == 0);
  FUZZ_CHECK(ReadFile(gfiles + "/TODAY.LOG") == "Wrote News..\r\n");
  FUZZ_CHECK(Listing(gfiles) == "NEWS.QND/TODAY.LOG");
  std::string disk = ReadFile(file);
  if (hung_up) {
    // The caller went while typing: the old news stays as it was.
    FUZZ_CHECK(disk == old_bytes);
    return 0;
  }
  const std::string done = "\x1b[0;1;32m\x1b[40mSaving..\r\nSaved...\r\n";
  FUZZ_CHECK(Fake.Output.size() >= done.size() &&
             Fake.Output.compare(Fake.Output.size() - done.size(), done.size(), done) == 0);
  FUZZ_CHECK(disk.size() == kNewsRecSize);
  NewsRec n = DecodeNews(reinterpret_cast<const std::uint8_t *>(disk.data()));
  FUZZ_CHECK(Encoded(n) == disk);
  FUZZ_CHECK(n.NewsDate == "12/22/2026");
  // Every line fits the editor's width of 78 after its wrap, and holds only
  // what was typed.
  for (const Str255 &line : n.NewsLines) {
    FUZZ_CHECK(line.Size() <= 78);
    for (char c : line.View())
      FUZZ_CHECK(static_cast<std::uint8_t>(c) >= 32);
  }
  return 0;
}
