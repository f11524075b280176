#include "support/records.h"

#include <sstream>

#include "support/bytes.h"

namespace {

// A text of capacity cap at offset at: the length byte (len when 0..255, else
// the text's own length), the text, filler up to the capacity.
void PutText(std::string &rec, std::size_t at, std::size_t cap, const std::string &s, char filler,
             int len = -1) {
  std::size_t n = s.size() < cap ? s.size() : cap;
  rec[at] = static_cast<char>(len >= 0 && len <= 255 ? len : static_cast<int>(n));
  for (std::size_t i = 0; i < cap; ++i)
    rec[at + 1 + i] = i < n ? s[i] : filler;
}

void PutWord(std::string &rec, std::size_t at, int v) {
  auto w = static_cast<unsigned>(v) & 0xFFFFu;
  rec[at] = static_cast<char>(w & 0xFF);
  rec[at + 1] = static_cast<char>(w >> 8);
}

std::string GetText(const std::string &rec, std::size_t at, std::size_t cap) {
  if (at >= rec.size())
    return "<missing>";
  std::size_t n = static_cast<unsigned char>(rec[at]);
  if (n > cap)
    return "<length " + std::to_string(n) + ">";
  return rec.substr(at + 1, n);
}

} // namespace

std::string ConfigRecord(const std::string &gfiles, const std::string &data, const std::string &bbs,
                         int sysop_level, int cosysop_level) {
  std::string rec(774, '\0');
  PutText(rec, 0, 255, gfiles, '\0');
  PutText(rec, 256, 255, data, '\0');
  PutText(rec, 512, 255, bbs, '\0');
  PutWord(rec, 770, sysop_level);
  PutWord(rec, 772, cosysop_level);
  return rec;
}

std::string MessageRecord(const std::vector<std::string> &lines, int index, char filler) {
  std::string rec(1282, '\0');
  PutWord(rec, 0, index);
  for (std::size_t k = 0; k < 5; ++k)
    PutText(rec, 2 + 256 * k, 255, k < lines.size() ? lines[k] : "", filler);
  return rec;
}

std::string NewsRecord(const std::string &date, const std::vector<std::string> &lines, char filler,
                       int date_len) {
  std::string rec(3851, '\0');
  PutText(rec, 0, 10, date, filler, date_len);
  for (std::size_t k = 0; k < 15; ++k)
    PutText(rec, 11 + 256 * k, 255, k < lines.size() ? lines[k] : "", filler);
  return rec;
}

MessageFields ParseMessage(const std::string &bytes) {
  MessageFields m;
  m.Size = bytes.size();
  if (bytes.size() >= 2)
    m.Index = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
  for (std::size_t k = 0; k < 5; ++k)
    m.Lines[k] = GetText(bytes, 2 + 256 * k, 255);
  return m;
}

std::string Show(const MessageFields &m) {
  std::ostringstream o;
  o << "size " << m.Size << ", index " << m.Index;
  for (const std::string &l : m.Lines)
    o << ", \"" << Escape(l) << "\"";
  return o.str();
}

NewsFields ParseNews(const std::string &bytes) {
  NewsFields n;
  n.Size = bytes.size();
  n.Date = GetText(bytes, 0, 10);
  for (std::size_t k = 0; k < 15; ++k)
    n.Lines[k] = GetText(bytes, 11 + 256 * k, 255);
  return n;
}
