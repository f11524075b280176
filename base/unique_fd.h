// A file descriptor with one owner, closed when it goes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_status.h"

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other)
      Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  /// Closes the descriptor held, if any, and holds fd instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }
  /// Closes the descriptor and says whether the close went well: on a network
  /// file system the close is where a failed write shows.
  FileStatus Close() {
    if (fd_ < 0)
      return {};
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? FileStatus() : FileStatus::Os(errno);
  }

private:
  int fd_ = -1;
};
