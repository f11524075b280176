// The two records the door keeps in the board's GFILES directory: the
// messages callers leave for the next callers, and the news bulletin. Each
// file holds exactly one record; the door reads and writes them, and
// bravinst --check knows their sizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

constexpr std::size_t kNewsLineCount = 15;
constexpr std::size_t kNewsDateOfs = 0;
constexpr std::size_t kNewsLinesOfs = 11;
constexpr std::size_t kNewsRecSize = kNewsLinesOfs + kNewsLineCount * Str255::kStoredSize;
static_assert(kNewsRecSize == 3851);

struct NewsRec {
  ShortStr<10> NewsDate;                        // MM/DD/YYYY, or "KILLED"
  std::array<Str255, kNewsLineCount> NewsLines; // text up to the first "END"
};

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
