// A DOS text file read byte by byte through a small buffer: Ctrl-Z ends the
// file wherever it stands, as it did for the programs that wrote it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/file_status.h"

class DosTextReader {
public:
  /// What Next gives at the end of the file or at a Ctrl-Z.
  static constexpr int kEnd = -1;

  /// Sets b to the next byte of the file open on fd, or to kEnd.
  FileStatus Next(int fd, int &b) {
    b = kEnd;
    if (at_end_)
      return {};
    if (pos_ == len_) {
      ssize_t n;
      do {
        n = read(fd, buf_, sizeof buf_);
      } while (n < 0 && errno == EINTR);
      if (n < 0)
        return FileStatus::Os(errno);
      if (n == 0) {
        at_end_ = true;
        return {};
      }
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    const unsigned char c = buf_[pos_++];
    if (c == 26) {
      at_end_ = true;
      return {};
    }
    b = c;
    return {};
  }

private:
  unsigned char buf_[512];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool at_end_ = false;
};
