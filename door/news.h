// The board's news bulletin, kept in NEWS.QND in the GFILES directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/shortstr.h"

constexpr std::size_t kNewsRecSize = 3851;
constexpr std::size_t kNewsLineCount = 15;

struct NewsRec {
  ShortStr<10> NewsDate;                        // MM/DD/YYYY, or "KILLED"
  std::array<Str255, kNewsLineCount> NewsLines; // text up to the first "END"
};

extern NewsRec News;

NewsRec DecodeNews(const std::uint8_t *p);
void EncodeNews(const NewsRec &n, std::uint8_t *p);

void ClearNewsLines();
void KillNews();
void WriteNews();
void ShowNews();
