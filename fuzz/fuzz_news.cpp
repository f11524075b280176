// The news file NEWS.QND as the fuzzer makes it: the record's decoder and
// encoder, and the screen that offers the news and shows it, with the rest of
// the input as the caller's keys.
#include <cstdint>
#include <string>

#include "door/news.h"
#include "fuzz/record_support.h"
#include "tests/fake_platform.h"

namespace {

// The record as the encoder writes it back: a date longer than its 10 bytes
// is cut, and every byte past a text's length is 0.
std::string Canonical(const std::uint8_t *p) {
  std::string b(reinterpret_cast<const char *>(p), kNewsRecSize);
  b[0] = static_cast<char>(std::min<std::uint8_t>(p[0], 10));
  ZeroPastText(b, 0, 10);
  for (std::size_t k = 0; k < kNewsLineCount; ++k)
    ZeroPastText(b, 11 + 256 * k, 255);
  return b;
}

bool SameNews(const NewsRec &a, const NewsRec &b) {
  if (a.NewsDate.View() != b.NewsDate.View())
    return false;
  for (std::size_t k = 0; k < kNewsLineCount; ++k)
    if (a.NewsLines[k].View() != b.NewsLines[k].View())
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string rec(reinterpret_cast<const char *>(data), std::min(size, kNewsRecSize));
  rec.resize(kNewsRecSize, '\0');
  std::string keys =
      size > kNewsRecSize
          ? std::string(reinterpret_cast<const char *>(data) + kNewsRecSize, size - kNewsRecSize)
          : std::string("Yx");
  const auto *raw = reinterpret_cast<const std::uint8_t *>(rec.data());

  NewsRec n = DecodeNews(raw);
  FUZZ_CHECK(n.NewsDate.Size() <= 10);
  FUZZ_CHECK(n.NewsDate.View() ==
             std::string_view(rec.data() + 1, std::min<std::uint8_t>(raw[0], 10)));
  for (std::size_t k = 0; k < kNewsLineCount; ++k)
    FUZZ_CHECK(n.NewsLines[k].View() ==
               std::string_view(rec.data() + 12 + 256 * k, raw[11 + 256 * k]));
  FUZZ_CHECK(Encoded(n) == Canonical(raw));
  FUZZ_CHECK(SameNews(DecodeNews(reinterpret_cast<const std::uint8_t *>(Encoded(n).data())), n));

  std::string gfiles = FreshGFiles();
  std::string file = gfiles + "/NEWS.QND";
  WriteFile(file, rec);
  StartCall(gfiles);
  Fake.Keys = keys;
  const ScreenEnd end = RunScreen(ShowNews);
  CheckEnd(end, "the news screen", kMayHangUp);
  const bool hung_up = end.HungUp();

  // Showing the news changes no file.
  FUZZ_CHECK(Listing(gfiles) == "NEWS.QND/TODAY.LOG");
  FUZZ_CHECK(ReadFile(file) == rec);
  std::string log = ReadFile(gfiles + "/TODAY.LOG");
  const std::string &out = Fake.Output;
  FUZZ_CHECK(out.rfind("[Checking for news]  \r\n", 0) == 0);

  if (n.NewsDate == "KILLED") {
    FUZZ_CHECK(!hung_up);
    FUZZ_CHECK(out.find("[No News Available]\r\n") != std::string::npos);
    FUZZ_CHECK(log.empty());
    return 0;
  }
  if (n.NewsDate.View().find('\x03') == std::string_view::npos)
    FUZZ_CHECK(out.find("Read Test Board news, issue date: " + n.NewsDate.Str() + "? ") !=
               std::string::npos);
  switch (FirstChoice(keys, "YN")) {
  case 0:
    FUZZ_CHECK(hung_up && log.empty());
    break;
  case 'N':
    FUZZ_CHECK(!hung_up);
    FUZZ_CHECK(log == "[BRAVIK] = Skipped the News..\r\n");
    break;
  default:
    // The lines up to the first "END", then the rule and the end mark; the
    // pause after them may find no key left.
    FUZZ_CHECK(log == "[BRAVIK] = Read the News..\r\n");
    CheckPrinted(out, "Date: " + n.NewsDate.Str());
    for (const Str255 &line : n.NewsLines) {
      if (line == "END")
        break;
      CheckPrinted(out, line.View());
    }
    FUZZ_CHECK(out.find("[-End of news-]\r\n") != std::string::npos);
    break;
  }
  return 0;
}
