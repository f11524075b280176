/*
 * Checks TimeZone against the C library of the machine it runs on, so no expected local times are
 * written down here. The tests supply values of TZ, taken from the system's zone files, from a
 * list of rules or from zone files built byte by byte in a temporary directory. Two generators
 * supply the times, one wide and one dense. The comparer forks a child for a TZ value, converts
 * the times both ways there and sends a text report back through a pipe, and a result of 0 means
 * full agreement.
 */
#include "base/local_time.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// Has to be the directory that Load falls back to without a TZDIR, because names found here are
// then compared with a null tzdir.
constexpr char kZoneDir[] = "/usr/share/zoneinfo";

// The C library's localtime_r under TZ (nullptr: unset) and TZDIR, beside
// TimeZone's, for every time given.
class AgainstTheCLibrary {
public:
  // The number of times at which the two differ (the first few reported).
  // The C library is asked in a process of its own, since it carries some
  // of its zone from one TZ to the next where a program reads only one.
  int Compare(const char *tz, const char *tzdir, const std::vector<std::int64_t> &times) {
    int p[2];
    if (pipe(p) != 0)
      return -1;
    // If fork fails, pid is -1 and the code below runs as the parent: nothing is written, out
    // stays empty and the result is -1.
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      // TZ and TZDIR must be in place before tzset, since localtime_r itself need not look at the
      // environment again.
      Set("TZ", tz);
      Set("TZDIR", tzdir);
      tzset();
      TimeZone zone = TimeZone::Load(tz, tzdir);
      int differ = 0;
      std::string report;
      for (std::int64_t t : times) {
        std::tm want{}, got{};
        const std::time_t tt = static_cast<std::time_t>(t);
        const bool want_ok = localtime_r(&tt, &want) != nullptr;
        const bool got_ok = zone.Convert(t, got);
        // Two failures agree whatever the structs hold. If only one side fails, that counts as a
        // difference. The zone name is not compared, as Convert gives none.
        const bool same =
            want_ok == got_ok &&
            (!want_ok || (want.tm_year == got.tm_year && want.tm_mon == got.tm_mon &&
                          want.tm_mday == got.tm_mday && want.tm_hour == got.tm_hour &&
                          want.tm_min == got.tm_min && want.tm_sec == got.tm_sec &&
                          want.tm_wday == got.tm_wday && want.tm_yday == got.tm_yday &&
                          want.tm_isdst == got.tm_isdst && want.tm_gmtoff == got.tm_gmtoff));
        // The short circuit raises differ for mismatches only. All of them are counted, but just
        // the first three add a line.
        if (!same && ++differ <= 3)
          report += "TZ=" + std::string(tz ? tz : "(unset)") + " TZDIR=" + (tzdir ? tzdir : "") +
                    " t=" + std::to_string(t) + ": C library " + (want_ok ? Show(want) : "fails") +
                    ", TimeZone " + (got_ok ? Show(got) : "fails") + "\n";
      }
      // The count goes last and without a newline, so the parent can split it from the lines
      // above: "0" alone when all agree, or three lines and then "12".
      report += std::to_string(differ);
      ssize_t w = write(p[1], report.data(), report.size());
      // _exit skips the exit handlers and stdio buffers inherited from the test program, which
      // would otherwise run or be flushed a second time in the child.
      _exit(w == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    // The parent must drop its own write end, or read would never see the end of the data and the
    // loop would hang.
    close(p[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int status = 0;
    // Waiting comes after the reading: a child blocked on a full pipe could not exit while the
    // parent only waited for it.
    waitpid(pid, &status, 0);
    const std::size_t last = out.rfind('\n');
    const std::string lines = last == std::string::npos ? "" : out.substr(0, last);
    if (!lines.empty())
      ADD_FAILURE() << lines;
    // A child that crashed, wrote too little or wrote nothing has no count to trust, so it yields
    // -1 and not 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty())
      return -1;
    return std::stoi(last == std::string::npos ? out : out.substr(last + 1));
  }

private:
  // A null value removes the variable instead of emptying it, because an unset TZ and an empty one
  // mean different zones.
  static void Set(const char *name, const char *value) {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  static std::string Show(const std::tm &t) {
    return std::to_string(t.tm_year + 1900) + "-" + std::to_string(t.tm_mon + 1) + "-" +
           std::to_string(t.tm_mday) + " " + std::to_string(t.tm_hour) + ":" +
           std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec) + " wday " +
           std::to_string(t.tm_wday) + " yday " + std::to_string(t.tm_yday) + " dst " +
           std::to_string(t.tm_isdst) + " off " + std::to_string(t.tm_gmtoff);
  }
};

// Times across the calendar: a step of about 97 days and a few hours from
// 1890 to 2110, the ends of 32-bit time, and the far years where the year
// no longer fits.
std::vector<std::int64_t> Across() {
  // In UTC, 67768036191676799 is the last second whose tm_year fits an int (year 2147485547), and
  // -67768040609740800 is the first. Their neighbours one second further out do not fit. In other
  // zones the limit moves by the offset, which both sides must get right.
  std::vector<std::int64_t> t = {0,
                                 -1,
                                 INT32_MIN,
                                 std::int64_t{INT32_MIN} - 1,
                                 INT32_MAX,
                                 std::int64_t{INT32_MAX} + 1,
                                 std::int64_t{1} << 33,
                                 -(std::int64_t{1} << 33),
                                 1000000000000,
                                 -1000000000000,
                                 67767976233316800,
                                 67768036191676799,
                                 67768036191676800,
                                 -67768040609740800,
                                 -67768040609740801,
                                 INT64_MAX,
                                 INT64_MIN};
  // The step is 383 seconds short of 97 days, so the time of day also drifts from one sample to
  // the next.
  for (std::int64_t s = -2524521600; s < 4417977600; s += 8380417)
    t.push_back(s);
  return t;
}

// Each hour and a half of a year, and each second around two leap seconds.
std::vector<std::int64_t> Closely() {
  std::vector<std::int64_t> t;
  // Starts at 2026-01-01 UTC. A step one second under an hour and a half makes the seconds vary
  // too, instead of landing on the same few marks.
  for (std::int64_t s = 1767225600; s < 1767225600 + 366 * 86400; s += 5399)
    t.push_back(s);
  // The bases are 1972-07-01 and 2017-01-01 UTC. Zones that count leap seconds have 26 of them
  // behind them by the second base, so the leap second there falls at 1483228826, and the minute
  // after the base covers it.
  for (std::int64_t base : {std::int64_t{78796800}, std::int64_t{1483228800}})
    for (std::int64_t s = base - 10; s < base + 60; ++s)
      t.push_back(s);
  return t;
}

// Every zone file of the system (and what else lies among them, which the C
// library reads as a rule instead).
TEST(TimeZoneTest, EveryZoneOfTheSystemAsTheCLibraryReadsIt) {
  struct stat st;
  if (stat(kZoneDir, &st) != 0)
    GTEST_SKIP() << "no zone files at " << kZoneDir;
  std::vector<std::string> names;
  // A std::function, since the lambda calls itself by name. It shares st with its inner calls,
  // which is harmless because st is read before the recursion and filled again for the next entry.
  std::function<void(const std::string &)> walk = [&](const std::string &rel) {
    DIR *d = opendir((std::string(kZoneDir) + "/" + rel).c_str());
    if (d == nullptr)
      return;
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      // Without this the walk would go back into the same directories without end.
      if (name == "." || name == "..")
        continue;
      const std::string sub = rel.empty() ? name : rel + "/" + name;
      // stat follows symbolic links, so linked zones are tested under their own names and dangling
      // links are passed over.
      if (stat((std::string(kZoneDir) + "/" + sub).c_str(), &st) != 0)
        continue;
      if (S_ISDIR(st.st_mode))
        walk(sub);
      else
        names.push_back(sub);
    }
    closedir(d);
  };
  walk("");
  AgainstTheCLibrary c;
  const std::vector<std::int64_t> across = Across(), closely = Closely();
  int differ = 0;
  for (const std::string &name : names)
    differ += c.Compare(name.c_str(), nullptr, across);
  // Awkward zones at close range: Lord Howe shifts by half an hour, Chatham keeps 45-minute
  // offsets, and the right/ files carry leap seconds. A name the system lacks is still compared,
  // as a TZ that names no file.
  for (const char *name : {"America/New_York", "Australia/Sydney", "Australia/Lord_Howe",
                           "Europe/Dublin", "Africa/Casablanca", "Pacific/Chatham", "right/UTC",
                           "right/Europe/Berlin", "posix/Asia/Tehran"})
    differ += c.Compare(name, nullptr, closely);
  EXPECT_EQ(differ, 0) << names.size() << " zones";
}

// TZ as the C library reads it when it names no file: POSIX rules with
// their defaults and quirks, and the values that fall back to UTC. (A month
// out of 1 to 12 is left out: the C library reads beyond its table for it.)
TEST(TimeZoneTest, RulesOfTzAsTheCLibraryReadsThem) {
  // Offsets count west of UTC, so "CET-1" is an hour ahead. M3.2.0 is the second Sunday of March,
  // and week 5 means the last. J60 is March 1 in every year, while a plain 59 counts from 0 and
  // includes leap days, so it is February 29 in a leap year. Others are out of range on purpose
  // (week 6, weekday 7, J0, day 366) or malformed, and there the library's own answer is the
  // standard.
  const char *rules[] = {"EST5EDT,M3.2.0,M11.1.0",
                         "CET-1CEST,M3.5.0,M10.5.0/3",
                         "NZST-12NZDT,M9.5.0,M4.1.0/3",
                         "<+0330>-3:30",
                         "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
                         "IST-2IDT,M3.4.4/26,M10.5.0",
                         "AAA3BBB,J60/1:30,J300/-1",
                         "AAA3BBB,0/0,365/25",
                         "AAA3BBB,59,J59",
                         "AAA3",
                         "AAA+3:15:30BBB+2,M4.1.0/0:30,M9.5.6/23:59:59",
                         "AAA-25",
                         "AAA99:99:99BBB",
                         "AAA70000",
                         "AAA-5BBB,M3.2.0/167,M11.1.0/-167",
                         "AAA 5",
                         "AAA5BBB 4,M3.2.0,M11.1.0",
                         "AAA3BBB",
                         "AAA3BBB,",
                         "AAA3BBB-4",
                         "AAA5BBB,M2.5.6,M12.5.6",
                         "AAA5BBB,M3.6.0,M11.1.0",
                         "AAA5BBB,M3.2.7,M11.1.0",
                         "AAA5BBB,J0,J1",
                         "AAA5BBB,366,1",
                         "AAA5BBB,M3.2.0/x,M11.1.0",
                         "AAA5BBB,M3.2.0/,M11.1.0",
                         "AAA5BBB,M3.2.0;M11.1.0",
                         "AAA5BBB,M3.2,M11.1.0",
                         "AAA5,M3.2.0,M11.1.0",
                         "AAA5BBB,J99999999999999999999999,1",

                         "AB5",
                         "<AB>5",
                         "<ABC5",
                         "5",
                         "",
                         ":",
                         ":UTC",
                         "UTC",
                         "Universal",
                         "/nonexistent",
                         "nonexistent/zone",
                         "garbage",
                         "America/New_York",
                         ":Europe/Berlin",
                         "/etc/localtime"};
  AgainstTheCLibrary c;
  std::vector<std::int64_t> times = Across();
  const std::vector<std::int64_t> closely = Closely();
  times.insert(times.end(), closely.begin(), closely.end());
  for (const char *tz : rules)
    EXPECT_EQ(c.Compare(tz, nullptr, times), 0) << tz;
  EXPECT_EQ(c.Compare(nullptr, nullptr, times), 0) << "TZ unset";
}

// Zone files of every form, and broken ones, under a TZDIR of the test's:
// a broken file is no zone, and TZ is then read as a rule.
TEST(TimeZoneTest, ZoneFilesOfEveryFormUnderTzdir) {
  // The third member of a type is a byte offset into Names, so 4 picks "EDT" from "EST\0EDT\0". A
  // leap entry holds the total correction from that time on, not the step. Std and Ut hold one
  // byte per type or are empty.
  struct Zone {
    std::vector<std::pair<std::int64_t, std::uint8_t>> Changes;
    std::vector<std::tuple<std::int32_t, std::uint8_t, std::uint8_t>> Types; // offset, dst, name
    std::string Names;
    std::vector<std::pair<std::int64_t, std::int32_t>> Leaps;
    std::string Std, Ut; // the flags of the types
  };
  // Appends the low bytes of v, highest first: 258 in 4 bytes gives 0, 0, 1, 2. Negative values
  // arrive as two's complement, so cutting them to 4 bytes keeps them right while they fit 32
  // bits.
  auto be = [](std::string &out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
      out.push_back(static_cast<char>(v >> (8 * i)));
  };
  // Header of 44 bytes: 4 of magic, 1 of version, 15 unused and six 4-byte counts. width is the
  // size of a time in the data after it, 4 or 8.
  auto block = [&](const Zone &z, int width) {
    std::string out = "TZif";
    out.push_back(width == 8 ? '2' : '\0');
    out.append(15, '\0');
    for (std::size_t n : {z.Ut.size(), z.Std.size(), z.Leaps.size(), z.Changes.size(),
                          z.Types.size(), z.Names.size()})
      be(out, n, 4);
    for (auto &c : z.Changes)
      be(out, static_cast<std::uint64_t>(c.first), width);
    for (auto &c : z.Changes)
      out.push_back(static_cast<char>(c.second));
    for (auto &[off, dst, name] : z.Types) {
      be(out, static_cast<std::uint32_t>(off), 4);
      out.push_back(static_cast<char>(dst));
      out.push_back(static_cast<char>(name));
    }
    out += z.Names;
    for (auto &l : z.Leaps) {
      be(out, static_cast<std::uint64_t>(l.first), width);
      be(out, static_cast<std::uint32_t>(l.second), 4);
    }
    // The std flags precede the ut flags here, although the counts in the header have them the
    // other way round.
    return out + z.Std + z.Ut;
  };
  // The strings are given with their lengths, since a plain literal would end at its first zero
  // byte.
  const Zone two = {{{-1000000000, 1}, {100000000, 0}, {900000000, 1}, {1700000000, 0}},
                    {{-18000, 0, 0}, {-14400, 1, 4}},
                    std::string("EST\0EDT\0", 8),
                    {},
                    std::string("\1\0", 2),
                    std::string("\0\0", 2)};
  Zone leaps = two;
  // Times include the corrections before them: 1973-01-01 is 94694400, and one earlier leap second
  // makes it 94694401. The next entry follows a second later, for two leap seconds in a row, and
  // the last lowers the total from 3 to 2, a negative one.
  leaps.Leaps = {{78796800, 1}, {94694401, 2}, {94694402, 3}, {126230402, 2}};
  Zone dst_only = two;
  dst_only.Types = {{3600, 1, 0}, {7200, 1, 4}};
  Zone bad_type = two;
  // Only types 0 and 1 exist, so index 2 points past the table.
  bad_type.Changes[1].second = 2;
  Zone bad_dst = two;
  std::get<1>(bad_dst.Types[0]) = 2;
  Zone none = {{}, {{19800, 0, 0}}, std::string("IST\0", 4), {}, "", ""};
  std::string v1 = block(two, 4);
  std::string v2 = v1 + block(two, 8) + "\nEST5EDT,M3.2.0,M11.1.0\n";
  // "short-data" keeps the header and 20 bytes: four 4-byte times and four type indices. It thus
  // ends just before the types that its header promises.
  std::map<std::string, std::string> files = {
      {"v1", v1},
      {"v2", v2},
      {"v2-no-rule", v1 + block(two, 8) + "\n\n"},
      {"v2-no-newline", v1 + block(two, 8) + "xEST5EDT,M3.2.0,M11.1.0\n"},
      {"v2-southern", v1 + block(two, 8) + "\nAAA-10BBB,M10.1.0,M4.1.0/3\n"},
      {"v2-leaps", block(leaps, 4) + block(leaps, 8) + "\nUTC0\n"},
      {"v1-leaps", block(leaps, 4)},
      {"dst-only", block(dst_only, 4)},
      {"none", block(none, 4) + block(none, 8) + "\nIST-5:30\n"},
      {"bad-type", block(bad_type, 4)},
      {"bad-dst", block(bad_dst, 4)},
      {"bad-magic", "TZxf" + v2.substr(4)},
      {"short-header", v2.substr(0, 30)},
      {"short-data", v2.substr(0, 44 + 20)},
      {"short-v2", v2.substr(0, v2.size() - 40)},
      {"no-spec-end", v2.substr(0, v2.size() - 1)},
      {"empty", ""},
      {"posixrules", v2},
  };
  TempDir dir;
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // child opens it.
  for (auto &[name, bytes] : files)
    std::ofstream(dir.Path() + "/" + name, std::ios::binary) << bytes;
  AgainstTheCLibrary c;
  std::vector<std::int64_t> times = Across();
  // Seconds just before, at and after the leap entries, and at the edges of two of the changes,
  // where an off-by-one would show.
  for (std::int64_t t : {78796799, 78796800, 78796801, 94694400, 94694401, 94694402, 94694403,
                         126230401, 126230402, 126230403, 99999999, 100000000, 899999999})
    times.push_back(t);
  for (auto &[name, bytes] : files)
    EXPECT_EQ(c.Compare(name.c_str(), dir.Path().c_str(), times), 0) << name;
  // A rule without changes takes those of posixrules (the test's own here).
  for (const char *tz : {"AAA3BBB", "AAA3BBB,", "AAA3BBB2", "AAA-1BBB"})
    EXPECT_EQ(c.Compare(tz, dir.Path().c_str(), times), 0) << tz;
  // No TZDIR is given here, so only the path itself can lead to the file.
  EXPECT_EQ(c.Compare((dir.Path() + "/v2").c_str(), nullptr, times), 0) << "absolute path";
}

} // namespace
