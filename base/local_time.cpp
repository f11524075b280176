#include "base/local_time.h"

// The rules are those of the GNU C library's tzset and localtime_r, step for
// step, quirks included, so that the door's clock and its log lines show what
// they showed when the C library did this: a TZ that names a zone file, a
// POSIX rule whose numbers are read as scanf's %hu reads them, the changes of
// a rule computed for the year in UTC, leap seconds of a "right/" zone.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/unique_fd.h"

namespace {

constexpr std::int64_t kDay = 86400;
constexpr char kDefaultZone[] = "/etc/localtime";
constexpr char kDefaultDir[] = "/usr/share/zoneinfo";
constexpr char kDefaultRules[] = "posixrules";

bool IsLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Days before each month, and in the year, of a common and a leap year.
constexpr unsigned short kMonYday[2 * 13] = {0,   31,  59,  90,  120, 151, 181, 212, 243,
                                             273, 304, 334, 365, 0,   31,  60,  91,  121,
                                             152, 182, 213, 244, 274, 305, 335, 366};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The broken-down time of t + offset, in the proleptic Gregorian calendar;
// false when the year does not fit tm_year.
bool BreakDown(std::int64_t t, long offset, std::tm &tm) {
  std::int64_t days = t / kDay + offset / kDay;
  std::int64_t rem = t % kDay + offset % kDay;
  while (rem < 0) {
    rem += kDay;
    --days;
  }
  while (rem >= kDay) {
    rem -= kDay;
    ++days;
  }
  // Days to a date: the year counted from March, so that the leap day ends it.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int mon = static_cast<int>(mp < 10 ? mp + 2 : mp - 10); // 0 is January
  const std::int64_t year = yoe + era * 400 + (mon <= 1 ? 1 : 0);
  if (year - 1900 < INT_MIN || year - 1900 > INT_MAX)
    return false;
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = mon;
  tm.tm_mday = mday;
  tm.tm_yday = kMonYday[(IsLeap(year) ? 13 : 0) + mon] + mday - 1;
  tm.tm_hour = static_cast<int>(rem / 3600);
  tm.tm_min = static_cast<int>(rem % 3600 / 60);
  tm.tm_sec = static_cast<int>(rem % 60);
  std::int64_t wday = (4 + days) % 7; // 1 January 1970 was a Thursday
  tm.tm_wday = static_cast<int>(wday < 0 ? wday + 7 : wday);
  return true;
}

// One %hu of scanf at s: white space, a sign, decimal digits, the value as
// strtoul gives it cut to 16 bits. The characters taken, 0 when there is no
// number; v is set only when there is one.
std::size_t ScanUShort(const char *s, unsigned short &v) {
  const char *p = s;
  while (IsSpace(*p))
    ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-')
    ++p;
  if (!IsDigit(*p))
    return 0;
  unsigned long x = 0;
  bool overflow = false;
  for (; IsDigit(*p); ++p) {
    const unsigned long d = static_cast<unsigned long>(*p - '0');
    if (x > (ULONG_MAX - d) / 10)
      overflow = true;
    else
      x = x * 10 + d;
  }
  if (overflow)
    x = ULONG_MAX;
  else if (negative)
    x = 0 - x;
  v = static_cast<unsigned short>(x);
  return static_cast<std::size_t>(p - s);
}

// scanf(s, "%hu%n:%hu%n:%hu%n", &a, &consumed, &b, &consumed, &c, &consumed):
// the numbers read, each stored as it is read.
int ScanClock(const char *s, unsigned short &a, unsigned short &b, unsigned short &c,
              int &consumed) {
  unsigned short *field[3] = {&a, &b, &c};
  const char *p = s;
  for (int got = 0; got < 3; ++got) {
    if (got > 0) {
      if (*p != ':')
        return got;
      ++p;
    }
    std::size_t n = ScanUShort(p, *field[got]);
    if (n == 0)
      return got;
    p += n;
    consumed = static_cast<int>(p - s);
  }
  return 3;
}

unsigned ClampedOffset(unsigned ss, unsigned mm, unsigned hh) {
  return std::min(ss, 59u) + std::min(mm, 59u) * 60 + std::min(hh, 24u) * 3600;
}

// A zone's name: three letters or more, or anything of letters, digits and
// signs in angle brackets ("<+0330>").
bool ParseName(const char *&tz) {
  const char *p = tz;
  while (IsAlpha(*p))
    ++p;
  if (p - tz < 3) {
    p = tz;
    if (*p++ != '<')
      return false;
    const char *start = p;
    while (IsAlpha(*p) || IsDigit(*p) || *p == '+' || *p == '-')
      ++p;
    const std::ptrdiff_t len = p - start;
    if (*p++ != '>' || len < 3)
      return false;
  }
  tz = p;
  return true;
}

using Rule = TimeZone::Rule;
using Posix = TimeZone::Posix;

// The offset after a name, hours west of UTC ("5", "-3:30"); the daylight
// saving time's defaults to an hour east of standard time's.
bool ParseOffset(const char *&tz, int which, Posix &z) {
  const char *s = tz;
  if (which == 0 && (*s == '\0' || (*s != '+' && *s != '-' && !IsDigit(*s))))
    return false;
  long sign = -1;
  if (*s == '+' || *s == '-')
    sign = *s++ == '-' ? 1 : -1;
  tz = s;
  unsigned short hh = 0, mm = 0, ss = 0;
  int consumed = 0;
  if (ScanClock(s, hh, mm, ss, consumed) > 0) {
    z.R[which].Offset = sign * static_cast<long>(ClampedOffset(ss, mm, hh));
  } else if (which == 0) {
    z.R[0].Offset = 0;
    return false;
  } else {
    z.R[1].Offset = z.R[0].Offset + 3600;
  }
  tz = s + consumed;
  return true;
}

// A change: Jn (day 1 to 365, no leap day), n (day 0 to 365) or Mm.w.d, and
// a time of day after a slash; nothing at all is the United States' rule.
bool ParseRule(const char *&tzp, Rule &r, bool first) {
  const char *tz = tzp;
  tz += *tz == ',';
  if (*tz == 'J' || IsDigit(*tz)) {
    r.Kind = *tz == 'J' ? Rule::Kind::J1 : Rule::Kind::J0;
    if (r.Kind == Rule::Kind::J1 && !IsDigit(*++tz))
      return false;
    unsigned long d = 0;
    const char *end = tz;
    for (; IsDigit(*end); ++end)
      d = d > 365 ? d : d * 10 + static_cast<unsigned long>(*end - '0');
    if (end == tz || d > 365)
      return false;
    if (r.Kind == Rule::Kind::J1 && d == 0)
      return false;
    r.D = static_cast<unsigned short>(d);
    tz = end;
  } else if (*tz == 'M') {
    r.Kind = Rule::Kind::M;
    // scanf(tz, "M%hu.%hu.%hu%n", ...): each number stored as it is read.
    const char *p = tz + 1;
    unsigned short *field[3] = {&r.M, &r.N, &r.D};
    int got = 0;
    for (; got < 3; ++got) {
      if (got > 0) {
        if (*p != '.')
          break;
        ++p;
      }
      std::size_t n = ScanUShort(p, *field[got]);
      if (n == 0)
        break;
      p += n;
    }
    if (got != 3 || r.M < 1 || r.M > 12 || r.N < 1 || r.N > 5 || r.D > 6)
      return false;
    tz = p;
  } else if (*tz == '\0') {
    r.Kind = Rule::Kind::M;
    r.M = first ? 3 : 11;
    r.N = first ? 2 : 1;
    r.D = 0;
  } else {
    return false;
  }
  if (*tz != '\0' && *tz != '/' && *tz != ',')
    return false;
  if (*tz == '/') {
    ++tz;
    if (*tz == '\0')
      return false;
    const bool negative = *tz == '-';
    tz += negative;
    unsigned short hh = 2, mm = 0, ss = 0;
    int consumed = 0;
    ScanClock(tz, hh, mm, ss, consumed);
    tz += consumed;
    r.Secs = (negative ? -1 : 1) * (hh * 3600 + mm * 60 + ss);
  } else {
    r.Secs = 2 * 3600;
  }
  r.ComputedFor = -1;
  tzp = tz;
  return true;
}

// When the change of r falls in year (of UTC). The year's 1 January is
// counted in 32 bits and taken as 1970's for the years before, as the C
// library does.
void ComputeChange(Rule &r, int year) {
  if (year != -1 && r.ComputedFor == year)
    return;
  std::int64_t t = 0;
  if (year > 1970) {
    const std::uint32_t y = static_cast<std::uint32_t>(year);
    const std::uint32_t days = (y - 1970) * 365 + ((y - 1) / 4 - 1970 / 4) -
                               ((y - 1) / 100 - 1970 / 100) + ((y - 1) / 400 - 1970 / 400);
    t = static_cast<std::int64_t>(static_cast<std::int32_t>(days)) * kDay;
  }
  switch (r.Kind) {
  case Rule::Kind::J1:
    t += (static_cast<int>(r.D) - 1) * kDay;
    if (r.D >= 60 && IsLeap(year))
      t += kDay;
    break;
  case Rule::Kind::J0:
    t += r.D * kDay;
    break;
  case Rule::Kind::M: {
    // A month out of 1 to 12 (a rule that failed to parse) reads the table
    // as one run of days; what lies outside it counts as none.
    const int at = (IsLeap(year) ? 13 : 0) + r.M;
    auto table = [](int i) { return i >= 0 && i < 26 ? kMonYday[i] : 0; };
    const int before = table(at - 1), days_in = table(at) - before;
    t += before * kDay;
    // The weekday of the month's first day (Zeller's congruence).
    const int m1 = (r.M + 9) % 12 + 1;
    const int yy0 = r.M <= 2 ? year - 1 : year;
    const int yy1 = yy0 / 100, yy2 = yy0 % 100;
    int dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
    if (dow < 0)
      dow += 7;
    int d = r.D - dow;
    if (d < 0)
      d += 7;
    for (unsigned i = 1; i < r.N; ++i) {
      if (d + 7 >= days_in)
        break;
      d += 7;
    }
    t += d * kDay;
    break;
  }
  }
  r.Change = t - r.Offset + r.Secs;
  r.ComputedFor = year;
}

// The offset and the daylight-saving flag that the rules give at t, whose
// time in UTC is utc.
void ComputeRules(Posix &z, std::int64_t t, const std::tm &utc, long &gmtoff, int &isdst) {
  const int year =
      static_cast<int>(static_cast<std::uint32_t>(utc.tm_year) + 1900u); // wraps as the C int does
  ComputeChange(z.R[0], year);
  ComputeChange(z.R[1], year);
  if (z.R[0].Change > z.R[1].Change) // southern: daylight saving time spans the new year
    isdst = t < z.R[1].Change || t >= z.R[0].Change;
  else
    isdst = t >= z.R[0].Change && t < z.R[1].Change;
  gmtoff = z.R[isdst].Offset;
}

// The bytes of a zone file, read as the C library's stdio reads them.
class Reader {
public:
  explicit Reader(int fd) : fd_(fd) {}
  bool Read(void *to, std::size_t n) {
    auto *out = static_cast<unsigned char *>(to);
    while (n > 0) {
      if (at_ == len_) {
        ssize_t got = read(fd_, buf_, sizeof buf_);
        if (got <= 0)
          return false;
        at_ = 0;
        len_ = static_cast<std::size_t>(got);
      }
      const std::size_t take = std::min(n, len_ - at_);
      std::memcpy(out, buf_ + at_, take);
      at_ += take;
      out += take;
      n -= take;
      pos_ += static_cast<off_t>(take);
    }
    return true;
  }
  int Byte() {
    unsigned char c;
    return Read(&c, 1) ? c : -1;
  }
  bool Skip(std::size_t n) {
    if (n <= len_ - at_) {
      at_ += n;
      pos_ += static_cast<off_t>(n);
      return true;
    }
    const std::size_t beyond = n - (len_ - at_);
    if (beyond > static_cast<std::size_t>(LLONG_MAX) / 2 ||
        lseek(fd_, static_cast<off_t>(beyond), SEEK_CUR) < 0)
      return false;
    pos_ += static_cast<off_t>(n);
    at_ = len_ = 0;
    return true;
  }
  off_t Pos() const { return pos_; }

private:
  int fd_;
  unsigned char buf_[4096];
  std::size_t at_ = 0, len_ = 0;
  off_t pos_ = 0;
};

std::int32_t Be32(const unsigned char *p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 |
                                   static_cast<std::uint32_t>(p[1]) << 16 |
                                   static_cast<std::uint32_t>(p[2]) << 8 | p[3]);
}
std::int64_t Be64(const unsigned char *p) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(Be32(p)))
                                       << 32 |
                                   static_cast<std::uint32_t>(Be32(p + 4)));
}

} // namespace

bool TimeZone::ReadFile(const std::string &name, const char *tzdir) {
  from_file_ = false;
  if (name.empty())
    return false;
  // A set-user-ID program reads only the system's zones.
  if (getauxval(AT_SECURE) != 0 && ((name[0] == '/' && name != kDefaultZone &&
                                     name.compare(0, sizeof kDefaultDir - 1, kDefaultDir) != 0) ||
                                    name.find("../") != std::string::npos))
    return false;
  std::string path = name;
  if (path[0] != '/')
    path = std::string(tzdir != nullptr && *tzdir != '\0' ? tzdir : kDefaultDir) + "/" + name;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0)
    return false;
  Reader in(fd.Get());
  int width = 4;
  std::size_t times, ntypes, chars, nleaps, nstd, nut;
  for (;;) {
    unsigned char head[44];
    if (!in.Read(head, sizeof head) || std::memcmp(head, "TZif", 4) != 0)
      return false;
    // The counts are read as signed numbers, as the C library reads them:
    // a negative one is a size no file holds.
    auto count = [&](int at) {
      return static_cast<std::size_t>(static_cast<long>(Be32(head + at)));
    };
    nut = count(20);
    nstd = count(24);
    nleaps = count(28);
    times = count(32);
    ntypes = count(36);
    chars = count(40);
    if (nstd > ntypes || nut > ntypes)
      return false;
    if (width == 8 || head[4] == '\0')
      break;
    // A file of version 2 or later repeats its data with 64-bit times.
    width = 8;
    if (!in.Skip(times * 5 + ntypes * 6 + chars + nleaps * 8 + nstd + nut))
      return false;
  }
  // Counts beyond what the file holds fail, as the C library fails to read
  // them (it first fails to allocate room for the largest).
  constexpr std::size_t kMost = std::size_t{1} << 28;
  if (times > kMost || ntypes > kMost || chars > kMost || nleaps > kMost)
    return false;
  std::size_t spec_len = 0;
  if (width == 8) {
    const off_t rem = st.st_size - in.Pos();
    const std::size_t data = times * 9 + ntypes * 6 + chars;
    if (rem < 0 || static_cast<std::size_t>(rem) < data)
      return false;
    spec_len = static_cast<std::size_t>(rem) - data;
    if (spec_len < nleaps * 12)
      return false;
    spec_len -= nleaps * 12;
    if (spec_len < nstd)
      return false;
    spec_len -= nstd;
    if (spec_len == 0 || spec_len - 1 < nut)
      return false;
    spec_len -= nut + 1;
    if (spec_len == 0)
      return false;
  }
  std::vector<unsigned char> raw(times * static_cast<std::size_t>(width));
  transitions_.assign(times, 0);
  type_of_.assign(times, 0);
  if (!in.Read(raw.data(), raw.size()) || !in.Read(type_of_.data(), times))
    return false;
  for (std::size_t i = 0; i < times; ++i) {
    if (type_of_[i] >= ntypes)
      return false;
    transitions_[i] = width == 8 ? Be64(&raw[i * 8]) : Be32(&raw[i * 4]);
  }
  if (ntypes == 0)
    return false; // no time at all: the C library stops on an assertion
  types_.assign(ntypes, Type{});
  for (Type &type : types_) {
    unsigned char x[6];
    if (!in.Read(x, sizeof x) || x[4] > 1 || x[5] > chars)
      return false;
    type.Offset = Be32(x);
    type.IsDst = x[4];
  }
  std::string names(chars, '\0'); // the zones' names, which the clock does not need
  if (!in.Read(names.data(), chars))
    return false;
  leaps_.assign(nleaps, Leap{});
  for (Leap &leap : leaps_) {
    unsigned char x[12];
    if (!in.Read(x, static_cast<std::size_t>(width) + 4))
      return false;
    leap.At = width == 8 ? Be64(x) : Be32(x);
    leap.Change = Be32(x + width);
  }
  for (std::size_t i = 0; i < nstd; ++i) {
    int c = in.Byte();
    if (c < 0)
      return false;
    types_[i].IsStd = c != 0;
  }
  for (std::size_t i = 0; i < nut; ++i) {
    int c = in.Byte();
    if (c < 0)
      return false;
    types_[i].IsUt = c != 0;
  }
  has_spec_ = false;
  spec_.clear();
  if (width == 8 && in.Byte() == '\n') {
    std::string spec(spec_len - 1, '\0');
    if (in.Read(spec.data(), spec.size())) {
      spec_ = spec.substr(0, spec.find('\0'));
      has_spec_ = !spec_.empty();
    }
  }
  // The offsets of standard and of daylight saving time that the last
  // changes go to.
  if (transitions_.empty()) {
    rule_stdoff_ = rule_dstoff_ = types_[0].Offset;
  } else {
    bool std_set = false, dst_set = false;
    rule_stdoff_ = rule_dstoff_ = 0;
    for (std::size_t i = transitions_.size(); i-- > 0 && !(std_set && dst_set);) {
      const Type &type = types_[type_of_[i]];
      if (!std_set && !type.IsDst) {
        std_set = true;
        rule_stdoff_ = type.Offset;
      } else if (!dst_set && type.IsDst) {
        dst_set = true;
        rule_dstoff_ = type.Offset;
      }
    }
    if (!dst_set)
      rule_dstoff_ = rule_stdoff_;
  }
  from_file_ = true;
  return true;
}

// A rule with names and offsets but no changes takes the changes of the
// zone file posixrules, moved to its own offsets as the C library moves
// them: a change on the wall clock of standard time by the difference of
// the two standard offsets, one on that of daylight saving time by the
// rule's daylight offset alone (the C library's own slip, kept).
bool TimeZone::UseDefaultRules(long stdoff, long dstoff, const char *tzdir) {
  TimeZone d;
  if (!d.ReadFile(kDefaultRules, tzdir) || d.types_.size() < 2)
    return false;
  int isdst = 0;
  for (std::size_t i = 0; i < d.transitions_.size(); ++i) {
    const Type type = d.types_[d.type_of_[i]];
    d.type_of_[i] = type.IsDst;
    if (type.IsUt) {
      // The change is given in UTC: it stays.
    } else if (isdst && !type.IsStd) {
      d.transitions_[i] += dstoff;
    } else {
      d.transitions_[i] += stdoff - d.rule_stdoff_;
    }
    isdst = type.IsDst;
  }
  d.rule_stdoff_ = stdoff;
  d.rule_dstoff_ = dstoff;
  d.types_.resize(2);
  d.types_[0].Offset = stdoff;
  d.types_[0].IsDst = 0;
  d.types_[1].Offset = dstoff;
  d.types_[1].IsDst = 1;
  *this = std::move(d);
  return true;
}

void TimeZone::ParsePosix(const char *tz, Posix &z, const char *tzdir, bool may_default) {
  z = Posix{};
  if (!ParseName(tz) || !ParseOffset(tz, 0, z))
    return;
  if (*tz == '\0') {
    z.R[1].Offset = z.R[0].Offset; // no daylight saving time
    return;
  }
  if (ParseName(tz)) {
    ParseOffset(tz, 1, z);
    if ((*tz == '\0' || (tz[0] == ',' && tz[1] == '\0')) && may_default &&
        UseDefaultRules(z.R[0].Offset, z.R[1].Offset, tzdir))
      return;
  }
  if (ParseRule(tz, z.R[0], true))
    ParseRule(tz, z.R[1], false);
}

TimeZone TimeZone::Load(const char *tz, const char *tzdir) {
  TimeZone z;
  if (tz != nullptr && *tz == '\0')
    tz = "Universal";
  if (tz != nullptr && *tz == ':')
    ++tz;
  if (tz == nullptr)
    tz = kDefaultZone;
  if (z.ReadFile(tz, tzdir))
    return z;
  if (*tz == '\0' || std::strcmp(tz, kDefaultZone) == 0) {
    z.rules_ = Posix{}; // UTC
    z.rules_.R[0].Change = z.rules_.R[1].Change = -1;
    return z;
  }
  z.ParsePosix(tz, z.rules_, tzdir, true);
  return z;
}

bool TimeZone::Convert(std::int64_t t, std::tm &out) {
  long gmtoff = 0, leap_correct = 0;
  int isdst = 0, leap_hit = 0;
  if (!from_file_) {
    std::tm utc{};
    if (!BreakDown(t, 0, utc))
      return false;
    ComputeRules(rules_, t, utc, gmtoff, isdst);
  } else {
    bool by_rule = false;
    const Type *type = nullptr;
    if (transitions_.empty() || t < transitions_[0]) {
      // Before the first change: the first type of standard time.
      std::size_t i = 0;
      while (i < types_.size() && types_[i].IsDst)
        ++i;
      type = &types_[i == types_.size() ? 0 : i];
    } else if (t >= transitions_.back() && has_spec_) {
      // After the last change the file's own rule holds, read afresh.
      Posix p;
      ParsePosix(spec_.c_str(), p, nullptr, false);
      std::tm utc{};
      if (BreakDown(t, 0, utc)) {
        ComputeRules(p, t, utc, gmtoff, isdst);
        by_rule = true;
      } else {
        type = &types_[type_of_.back()];
      }
    } else {
      const std::size_t i = static_cast<std::size_t>(
          std::upper_bound(transitions_.begin(), transitions_.end(), t) - transitions_.begin());
      type = &types_[type_of_[i - 1]];
    }
    if (!by_rule) {
      gmtoff = type->Offset;
      isdst = type->IsDst;
    }
    // The last leap second at or before t, and whether t is one.
    std::size_t i = leaps_.size();
    while (i > 0 && t < leaps_[i - 1].At)
      --i;
    if (i > 0) {
      --i;
      leap_correct = leaps_[i].Change;
      if (t == leaps_[i].At && ((i == 0 && leaps_[i].Change > 0) ||
                                (i > 0 && leaps_[i].Change > leaps_[i - 1].Change))) {
        leap_hit = 1;
        while (i > 0 && leaps_[i].At == leaps_[i - 1].At + 1 &&
               leaps_[i].Change == leaps_[i - 1].Change + 1) {
          ++leap_hit;
          --i;
        }
      }
    }
  }
  if (!BreakDown(t, gmtoff - leap_correct, out))
    return false;
  out.tm_sec += leap_hit;
  out.tm_isdst = isdst;
  out.tm_gmtoff = gmtoff;
  out.tm_zone = nullptr;
  return true;
}

bool LocalTime(std::int64_t t, std::tm &out) {
  static TimeZone zone = TimeZone::Load(std::getenv("TZ"), std::getenv("TZDIR"));
  return zone.Convert(t, out);
}
