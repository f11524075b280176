// The outcome of an operation of the file layer: done, failed for the
// operating system's reason (an errno number), or a record read that ran
// past the end of its file.
#pragma once

/// The run-time error code of a read past the end of a file ("Disk read
/// error" on DOS). It is a code of the report only, never an errno number.
inline constexpr int kReadPastEndCode = 100;

class [[nodiscard]] FileStatus {
public:
  constexpr FileStatus() = default; // done
  /// Failed with the operating system's error number err (not 0).
  static constexpr FileStatus Os(int err) { return FileStatus(Kind::Os, err); }
  static constexpr FileStatus PastEnd() { return FileStatus(Kind::PastEnd, 0); }

  constexpr bool Ok() const { return kind_ == Kind::Ok; }
  constexpr bool Failed() const { return kind_ != Kind::Ok; }
  constexpr bool IsPastEnd() const { return kind_ == Kind::PastEnd; }
  /// The operating system's reason, 0 when there is none.
  constexpr int Errno() const { return kind_ == Kind::Os ? err_ : 0; }
  /// The code the run-time error report gives for this failure.
  constexpr int RunErrorCode() const { return kind_ == Kind::PastEnd ? kReadPastEndCode : err_; }

  constexpr bool operator==(const FileStatus &) const = default;

private:
  enum class Kind : unsigned char { Ok, Os, PastEnd };
  constexpr FileStatus(Kind kind, int err) : kind_(kind), err_(err) {}
  Kind kind_ = Kind::Ok;
  int err_ = 0;
};
