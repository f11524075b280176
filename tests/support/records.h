// The door's records as their files hold them, written byte by byte at their
// offsets: integers little-endian, texts a length byte and a fixed number of
// character bytes. Also the readers that tell what a file holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// BRAVIK.QNC, 774 bytes as the installer writes them: GFilesPath at 0,
/// DataPath at 256, BbsPath at 512 (a length byte and 255 bytes, zero after the
/// text; a longer path is cut to 255), a zero word at 768, SysopLevel and
/// CoSysopLevel as 16-bit words at 770 and 772.
std::string ConfigRecord(const std::string &gfiles, const std::string &data, const std::string &bbs,
                         int sysop_level, int cosysop_level);

/// Message.QND, 1282 bytes: the 16-bit Index at 0, then the five lines, oldest
/// first, at 2 + 256 k (a length byte and 255 bytes; missing lines are empty).
/// The bytes after a line's text are filler.
std::string MessageRecord(const std::vector<std::string> &lines, int index = 1, char filler = '\0');

/// NEWS.QND, 3851 bytes: the issue date at 0 (a length byte and 10 bytes),
/// then fifteen lines at 11 + 256 k (missing lines are empty). date_len, when
/// 0 to 255, is written as the date's length byte in place of its own length.
std::string NewsRecord(const std::string &date, const std::vector<std::string> &lines,
                       char filler = '\0', int date_len = -1);

/// What a message file holds that means something, for records whose unused
/// bytes may differ: its size, Index and the five texts by their length bytes.
struct MessageFields {
  std::size_t Size = 0;
  int Index = -1;
  std::vector<std::string> Lines = std::vector<std::string>(5);
  bool operator==(const MessageFields &) const = default;
};
MessageFields ParseMessage(const std::string &bytes);
std::string Show(const MessageFields &m);

struct NewsFields {
  std::size_t Size = 0;
  std::string Date;
  std::vector<std::string> Lines = std::vector<std::string>(15);
};
NewsFields ParseNews(const std::string &bytes);
