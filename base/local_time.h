// Local time as the C library's localtime_r gives it, read from the same
// zone files and TZ rules, so that a static program does without the C
// library's time zone code and the scanf and strtod machinery it brings.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

/// A time zone as the C library's tzset reads it: the zone file that TZ
/// names (relative to TZDIR, else /usr/share/zoneinfo; /etc/localtime when
/// TZ is unset, UTC when it is empty), else TZ as a POSIX rule ("EST5EDT",
/// "CET-1CEST,M3.5.0,M10.5.0/3"), else UTC.
class TimeZone {
public:
  /// The zone for the value of TZ (nullptr: unset) and of TZDIR (nullptr or
  /// empty: the default directory). It reads its file now and keeps it.
  static TimeZone Load(const char *tz, const char *tzdir);

  /// t in this zone, as localtime_r fills a struct tm (tm_zone is left
  /// null); false when the year does not fit an int.
  bool Convert(std::int64_t t, std::tm &out);

  // A change of a POSIX rule: to standard time (the first) or to daylight
  // saving time (the second), by day of the year or of a month.
  struct Rule {
    enum class Kind : unsigned char { J0, J1, M } Kind = Kind::J0;
    unsigned short M = 0, N = 0, D = 0; // month, week, day
    int Secs = 0;                       // time of day of the change
    long Offset = 0;                    // seconds east of UTC after it
    std::int64_t Change = 0;            // when, in the year computed for
    int ComputedFor = 0;
  };
  struct Posix {
    Rule R[2];
  };
  struct Type {
    long Offset = 0; // seconds east of UTC
    std::uint8_t IsDst = 0, IsStd = 0, IsUt = 0;
  };
  struct Leap {
    std::int64_t At = 0;
    long Change = 0;
  };

private:
  bool ReadFile(const std::string &name, const char *tzdir);
  // may_default: a rule without changes takes those of the zone file
  // posixrules, as a TZ does (a zone file's own rule does not).
  void ParsePosix(const char *spec, Posix &p, const char *tzdir, bool may_default);
  bool UseDefaultRules(long stdoff, long dstoff, const char *tzdir);

  bool from_file_ = false;
  std::vector<std::int64_t> transitions_;
  std::vector<std::uint8_t> type_of_;
  std::vector<Type> types_;
  std::vector<Leap> leaps_;
  bool has_spec_ = false;
  std::string spec_; // the file's POSIX rule for times after its last change
  long rule_stdoff_ = 0, rule_dstoff_ = 0;
  Posix rules_; // a TZ that names no file
};

/// t in the program's local time zone (TZ, read at the first call), as
/// localtime_r gives it; false when the year does not fit an int.
bool LocalTime(std::int64_t t, std::tm &out);
