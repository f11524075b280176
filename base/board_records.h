// The two records the door keeps in the board's GFILES directory: the
// messages callers leave for the next callers, and the news bulletin. Each
// file holds exactly one record; the door reads and writes them, and
// bravinst --check knows their sizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/shortstr.h"

/// The file names as the door spells them. A load looks for the first, and a
/// save finds the very file the load found; only a file made anew takes the
/// second spelling, as the DOS door that these boards knew first wrote it
/// ("Message.qnd" for a saved message, "news.qnd" for a written bulletin).
constexpr const char kMessageFile[] = "Message.QND";
constexpr const char kMessageSaveName[] = "Message.qnd";
constexpr const char kNewsFile[] = "NEWS.QND";
constexpr const char kNewsWriteName[] = "news.qnd";

constexpr std::size_t kMessageLineCount = 5;
constexpr std::size_t kMessageIndexOfs = 0;
constexpr std::size_t kMessageLinesOfs = 2;
constexpr std::size_t kMessageRecSize = kMessageLinesOfs + kMessageLineCount * Str255::kStoredSize;
static_assert(kMessageRecSize == 1282);

struct MessageRec {
  std::uint16_t Index = 0;                     // 1 whenever the door writes the record
  std::array<Str255, kMessageLineCount> Lines; // Lines[0] is the oldest, Lines[4] the newest
};

/// What a first caller's record holds in every slot.
constexpr const char kNoMessage[] = "[No Message]";
/// What the sysop's delete leaves in a slot: no brackets, unlike kNoMessage.
constexpr const char kDeletedMessage[] = "No Message";
/// The most characters a caller's message holds (the door's line editor).
constexpr std::size_t kMessageWidth = 70;

constexpr std::size_t kNewsLineCount = 15;
constexpr std::size_t kNewsDateOfs = 0;
constexpr std::size_t kNewsLinesOfs = 11;
constexpr std::size_t kNewsRecSize = kNewsLinesOfs + kNewsLineCount * Str255::kStoredSize;
static_assert(kNewsRecSize == 3851);

struct NewsRec {
  ShortStr<10> NewsDate;                        // MM/DD/YYYY, or "KILLED"
  std::array<Str255, kNewsLineCount> NewsLines; // text up to the first "END"
};

/// The date of a killed bulletin, which callers are told there is no news.
constexpr const char kNewsKilled[] = "KILLED";
/// The line that ends a bulletin's text; the lines after it are never shown.
constexpr const char kNewsEnd[] = "END";
/// The most characters a news line holds (the door's news editor).
constexpr std::size_t kNewsWidth = 78;

/// Whether callers are told there is no news.
inline bool NewsIsKilled(const NewsRec &n) { return n.NewsDate == kNewsKilled; }

/// The bulletin's text as callers read it: line 1 on, up to but not
/// including the first "END", at most the record's 15 lines.
inline std::vector<std::string_view> NewsText(const NewsRec &n) {
  std::vector<std::string_view> text;
  for (const Str255 &line : n.NewsLines) {
    if (line == kNewsEnd)
      break;
    text.push_back(line.View());
  }
  return text;
}

/// What the sysop's kill leaves: "KILLED" and fifteen empty lines.
inline NewsRec KilledNews() {
  NewsRec n{};
  n.NewsDate = kNewsKilled;
  return n;
}

/// A bulletin dated date of these lines (at most 15; more are dropped), as
/// the news editor leaves it: "END" after the text when there is room for
/// it, empty lines after that.
inline NewsRec WrittenNews(const std::vector<std::string> &lines, std::string_view date) {
  NewsRec n{};
  n.NewsDate = date;
  std::size_t k = 0;
  for (; k < lines.size() && k < kNewsLineCount; ++k)
    n.NewsLines[k] = lines[k];
  if (k < kNewsLineCount)
    n.NewsLines[k] = kNewsEnd;
  return n;
}

inline MessageRec DecodeMessage(const std::uint8_t *p) {
  MessageRec m{};
  m.Index = GetWord16LE(p + kMessageIndexOfs);
  for (std::size_t i = 0; i < kMessageLineCount; ++i)
    m.Lines[i].Load(p + kMessageLinesOfs + Str255::kStoredSize * i);
  return m;
}

inline void EncodeMessage(const MessageRec &m, std::uint8_t *p) {
  PutWord16LE(p + kMessageIndexOfs, m.Index);
  for (std::size_t i = 0; i < kMessageLineCount; ++i)
    m.Lines[i].Store(p + kMessageLinesOfs + Str255::kStoredSize * i);
}

inline NewsRec DecodeNews(const std::uint8_t *p) {
  NewsRec n{};
  n.NewsDate.Load(p + kNewsDateOfs);
  for (std::size_t k = 0; k < kNewsLineCount; ++k)
    n.NewsLines[k].Load(p + kNewsLinesOfs + Str255::kStoredSize * k);
  return n;
}

inline void EncodeNews(const NewsRec &n, std::uint8_t *p) {
  n.NewsDate.Store(p + kNewsDateOfs);
  for (std::size_t k = 0; k < kNewsLineCount; ++k)
    n.NewsLines[k].Store(p + kNewsLinesOfs + Str255::kStoredSize * k);
}
