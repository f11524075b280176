/*
 * Lists, deletes, shows, kills and writes the message and news records in GFILES, answering in
 * plain text or JSON. RunRecords settles the terminal's charset, has FindGFiles turn the options
 * into a directory, then hands over to Messages or News. Reads go through ReadRecord and changes
 * through SaveUnderLock, both on the shared Files object, and what is printed afterwards comes
 * from the record just read or saved. Helpers that refuse tell the fault themselves and pass the
 * exit code back through code, so their callers only return it.
 */
#include "installer/records.h"

#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/board_files.h"
#include "base/board_records.h"
#include "base/config_rec.h"
#include "base/cp437.h"
#include "base/map_path.h"
#include "base/save_record.h"
#include "base/system_log.h"
#include "installer/json.h"
#include "installer/news_text.h"

namespace {

// The board's files as the door finds them: the same search ignoring case,
// the same checks of what is opened.
BoardFiles Files(ProcessEnv);

// The most bytes read of a bulletin's text file: far more than 15 lines of
// 78 characters take in any encoding, so a longer file is refused for its
// lines all the same.
constexpr std::size_t kNewsFileMax = 64 * 1024;

// The faults of a bulletin's text told at most; the rest are counted.
constexpr std::size_t kFaultsTold = 10;

// Prefix, text and newline are joined first, so that the line leaves in one write call and not in
// pieces.
void Tell(const std::string &line) {
  const std::string text = "bravinst: " + line + "\n";
  ssize_t w = write(STDERR_FILENO, text.data(), text.size());
  (void)w; // the exit code tells it as well
}

// Returns nothing: the exit code of Messages and News speaks of the record, not of the printing.
void Out(const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text, so each turn goes on from done; a write broken off by
    // a signal (EINTR) is tried again, and another failure ends the loop.
    ssize_t w = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return;
    done += static_cast<std::size_t>(w);
  }
}

// Bad input: told, logged, exit code 2. Nothing has been written.
int Refuse(const std::string &why) {
  // For use only while no record has been changed, since both texts promise it. The 2 is handed
  // back so that a caller can end with return Refuse(...) or keep it in its code.
  SystemLog("refused: " + why + "; nothing was written");
  Tell(why + "; nothing was written");
  return 2;
}

// Whether the sysop's terminal speaks UTF-8, as the locale says.
bool LocaleIsUtf8() {
  // The empty name takes the locale from the environment. Without this call nl_langinfo would
  // answer for the C locale that a program starts in, whatever the terminal speaks.
  std::setlocale(LC_CTYPE, "");
  const char *set = nl_langinfo(CODESET);
  const bool utf8 =
      set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
  // Back to C only after the comparison, because setlocale may overwrite the string that set
  // points to; the rest of the program then does not depend on the sysop's locale.
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

// A record's text for the terminal: control bytes (which the door's editor
// never stores, but a damaged file may hold) shown as ^C and the like, so
// that no escape sequence of a record reaches the sysop's terminal.
std::string ForTerminal(std::string_view cp437, bool utf8) {
  std::string visible;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    // Adding 64 gives the usual caret letter: byte 27 becomes ^[ and byte 0 becomes ^@, while 127
    // would run past the letters and is shown as ^?. Bytes from 128 up are characters of code page
    // 437 and pass.
    if (b < 32 || b == 127) {
      visible += '^';
      visible += static_cast<char>(b == 127 ? '?' : b + 64);
    } else {
      visible += c;
    }
  }
  // Converted last: the test above needs one byte for each character, and the carets are ASCII,
  // the same in both charsets.
  return utf8 ? Cp437AsUtf8(visible) : visible;
}

// The user who made a change, for the system log.
std::string ByUser() {
  // The name is copied into a string at once, because getpwuid may reuse its buffer when it is
  // called again for the effective user. A uid without an account is logged by number.
  auto name = [](uid_t uid) {
    const passwd *pw = getpwuid(uid);
    return pw != nullptr ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
  };
  // Real user first, then the effective one if it differs: "ann as bbs". Root reached through sudo
  // by ann reads "root (sudo from ann)". SUDO_USER counts only for real uid 0, as other users can
  // set the variable to whatever they like.
  std::string who = name(getuid());
  if (geteuid() != getuid())
    who += " as " + name(geteuid());
  if (const char *sudo = std::getenv("SUDO_USER");
      sudo != nullptr && *sudo != '\0' && getuid() == 0)
    who += " (sudo from " + std::string(sudo) + ")";
  return who;
}

// Today as the door dates a bulletin, MM/DD/YYYY.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[48];
  // tm_mon counts from 0 and tm_year from 1900, so 0 and 99 print as month 01 and year 1999.
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return date;
}

std::string Reason(const NamedFile &f) {
  // A refusal by the file layer comes first, since its own words say more than the errno beside
  // it.
  if (!f.Refusal.empty())
    return f.Refusal;
  return f.Status.Errno() == EISDIR ? "a directory, not a file" : std::strerror(f.Status.Errno());
}

// The GFILES directory as the door has it (a DOS path), from the node's
// BRAVIK.QNC or --gfiles; false with the refusal told when it cannot be found.
bool FindGFiles(const InstallerOptions &o, std::string &gfiles, int &code) {
  std::string from = "--gfiles";
  // A path given with --gfiles wins, and the configuration is then not opened at all, so a missing
  // or damaged BRAVIK.QNC does not matter.
  if (!o.GFilesPath.empty()) {
    gfiles = o.GFilesPath;
  } else {
    NamedFile f = Files.Open(ConfigFileIn(o.RecordsDir), OpenFor::Reading);
    if (!f.Ok()) {
      code = Refuse("cannot read the configuration " + f.Path + ": " + Reason(f));
      return false;
    }
    ConfigBytes bytes{};
    std::size_t got = 0;
    // A file that ends early is let through here, so that the size test below can tell how many
    // bytes it holds.
    if (const FileStatus st = ReadRecordAt(f.Fd.Get(), bytes.data(), bytes.size(), &got);
        st.Failed() && !st.IsPastEnd()) {
      code = Refuse("cannot read the configuration " + f.Path + ": " + FailureReason(st));
      return false;
    }
    if (got < bytes.size()) {
      code = Refuse("the configuration " + f.Path + " holds " + std::to_string(got) +
                    " bytes, fewer than its record of " + std::to_string(kConfigRecSize));
      return false;
    }
    gfiles = DecodeConfig(bytes.data()).GFilesPath.Str();
    from = f.Path;
  }
  // The path is mapped with the message file's name on it and the name is cut off again, so the
  // directory checked is the one in which that file is looked for. The file itself need not exist.
  const std::string dir = DirName(Files.HostPath(gfiles + "\\" + kMessageFile));
  struct stat st;
  const bool found = stat(dir.c_str(), &st) == 0;
  // Kept at once, before building the message can change errno; it is used only when stat failed.
  const int err = errno;
  if (!found || !S_ISDIR(st.st_mode)) {
    code = Refuse("cannot find GFILES " + gfiles + " (named by " + from + "): " + dir + ": " +
                  (found ? "not a directory" : std::strerror(err)));
    return false;
  }
  return true;
}

// The record as the door reads it: the first size bytes of the file.
enum class Read { Done, Missing, Refused };
// Missing is neither told nor given a code, because the callers differ: Messages refuses, while
// News reports that there is no news. Refused has been told already, and code is set. path is
// filled in each case, for the caller's own text.
Read ReadRecord(const std::string &gfiles, const char *name, std::span<std::uint8_t> rec,
                std::string &path, int &code) {
  NamedFile f = Files.Open(gfiles + "\\" + name, OpenFor::Reading, IfMissing::Quiet);
  path = f.Path;
  // Must come before the test of Ok, which would turn a file that is not there into a refusal.
  if (f.Status.Errno() == ENOENT)
    return Read::Missing;
  if (!f.Ok()) {
    code = Refuse("cannot read " + path + ": " + Reason(f));
    return Read::Refused;
  }
  std::size_t got = 0;
  if (const FileStatus st = ReadRecordAt(f.Fd.Get(), rec.data(), rec.size(), &got);
      st.Failed() && !st.IsPastEnd()) {
    code = Refuse("cannot read " + path + ": " + FailureReason(st));
    return Read::Refused;
  }
  // An empty file ends here too, with got at 0. A longer file passes, and what follows the record
  // is not looked at.
  if (got < rec.size()) {
    code = Refuse(path + " holds " + std::to_string(got) + " bytes, fewer than its record of " +
                  std::to_string(rec.size()) +
                  ": the file is damaged (a caller gets Runtime error 100)");
    return Read::Refused;
  }
  return Read::Done;
}

// Saves a record of GFILES with the door's own save (base/save_record.h):
// under its lock, read anew there when read is set, replaced whole. path
// gets the file saved, or the one the failure is about.
FileStatus SaveUnderLock(const std::string &dos_path, const char *new_name,
                         std::span<std::uint8_t> rec, bool read,
                         const std::function<bool(bool on_disk)> &fill, std::string &path) {
  // With read set, rec is filled from the file before fill sees it; without it, rec must already
  // hold the whole new record. fill returns false to give up the save.
  const FileStatus st =
      SaveRecord(Files, dos_path, new_name, rec, read ? ReadFirst::IfThere : ReadFirst::No, fill);
  path = Files.HostPath(dos_path);
  return st;
}

// A save that failed: exit code 1, the old record kept.
int SaveFailed(const std::string &path, FileStatus st) {
  // A lock timeout is told first, as the record was not touched. Otherwise stat decides whether an
  // old record is there to be called kept.
  if (st.Errno() == kLockTimeoutErrno)
    Tell("gave up waiting for the lock of " + path + ": another program held it for " +
         std::to_string(LockWait{}.Seconds) + " seconds; nothing was written");
  else if (struct stat there; stat(path.c_str(), &there) == 0)
    Tell("cannot replace " + path + ": " + FailureReason(st) + "; the old record is kept");
  else // there was no record to keep
    Tell("cannot write " + path + ": " + FailureReason(st) + "; nothing was written");
  return 1;
}

// ---- messages ------------------------------------------------------------

std::string MessagesJson(const std::string &path, const MessageRec &m, int deleted,
                         const std::string &deleted_text) {
  // JSON is UTF-8 whatever the locale says, so the texts are converted without asking for the
  // terminal's charset. The deleted member appears only after a deletion.
  std::string j = "{\"file\":" + JsonString(path) + ",\"index\":" + std::to_string(m.Index);
  if (deleted > 0)
    j += ",\"deleted\":{\"number\":" + std::to_string(deleted) +
         ",\"text\":" + JsonString(Cp437AsUtf8(deleted_text)) + "}";
  j += ",\"messages\":[";
  for (std::size_t i = 0; i < kMessageLineCount; ++i)
    j += std::string(i == 0 ? "" : ",") + "{\"number\":" + std::to_string(i + 1) +
         ",\"text\":" + JsonString(Cp437AsUtf8(m.Lines[i].View())) + "}";
  return j + "]}\n";
}

// The five messages in the order a caller sees them, top to bottom.
std::string MessagesText(const MessageRec &m, bool utf8) {
  // The numbers start at 1 and are the ones --delete takes.
  std::string t;
  for (std::size_t i = 0; i < kMessageLineCount; ++i)
    t += std::to_string(i + 1) + "  " + ForTerminal(m.Lines[i].View(), utf8) + "\n";
  return t;
}

int Messages(const InstallerOptions &o, const std::string &gfiles, bool utf8) {
  std::uint8_t buf[kMessageRecSize] = {};
  std::string path;
  int code = 0;
  // 0 means list only; otherwise it is the message's number counted from 1, so 3 deletes Lines[2].
  const int n = o.DeleteMessage;
  std::string deleted_text;
  if (n == 0) {
    switch (ReadRecord(gfiles, kMessageFile, buf, path, code)) {
    case Read::Missing:
      return Refuse("no message file " + path + " yet: the door makes it at the first call");
    case Read::Refused:
      return code;
    case Read::Done:
      break;
    }
  } else {
    bool missing = false;
    // Decoding, changing and encoding all happen inside the callback, on the record as read under
    // the lock. Working on a copy read earlier would lose messages that callers left in between.
    const FileStatus st = SaveUnderLock(
        gfiles + "\\" + kMessageFile, kMessageFile, buf, true,
        [&](bool on_disk) {
          // Without a file there is nothing to delete, and false keeps the save from making one.
          // The flag carries this out of the callback, as the status does not tell it.
          if (!on_disk) {
            missing = true;
            return false;
          }
          MessageRec m = DecodeMessage(buf);
          deleted_text = m.Lines[n - 1].Str();
          m.Lines[n - 1] = kDeletedMessage;
          EncodeMessage(m, buf);
          return true;
        },
        path);
    // Tested before Failed, so that a file too short counts as bad input (exit code 2) and not as
    // a failed save (1). The byte count is not handed back here, so stat supplies the size.
    if (st.IsPastEnd()) {
      struct stat now;
      const std::string size =
          stat(path.c_str(), &now) == 0 ? std::to_string(now.st_size) : std::string("fewer");
      return Refuse(path + " holds " + size + " bytes, fewer than its record of " +
                    std::to_string(kMessageRecSize) +
                    ": the file is damaged (a caller gets Runtime error 100)");
    }
    if (st.Failed())
      return SaveFailed(path, st);
    if (missing)
      return Refuse("no message file " + path + " yet: the door makes it at the first call");
    // Logged only once the save has succeeded. The log gets UTF-8 whatever the locale, with
    // control bytes shown as carets.
    SystemLog("deleted message " + std::to_string(n) + " of " + path + " (\"" +
              ForTerminal(deleted_text, true) + "\") by user " + ByUser());
  }
  // After a listing buf holds the file's record, after a deletion the changed one, so both are
  // printed the same way.
  const MessageRec m = DecodeMessage(buf);
  if (o.Json) {
    Out(MessagesJson(path, m, n, deleted_text));
    return 0;
  }
  std::string t;
  if (n > 0)
    t = "Deleted message " + std::to_string(n) + ": " + ForTerminal(deleted_text, utf8) + "\n";
  Out(t + "Messages for next users in " + path + ", oldest first:\n" + MessagesText(m, utf8));
  return 0;
}

// ---- news ------------------------------------------------------------------

enum class NewsState { None, Killed, Issue };

std::string NewsJson(const std::string &path, NewsState state, const NewsRec &n) {
  std::string j = "{\"file\":" + JsonString(path) + ",\"state\":";
  // No news and killed news carry the same members as an issue, with a null date and an empty
  // list, so a script can read all three states alike.
  if (state != NewsState::Issue)
    return j + (state == NewsState::None ? "\"none\"" : "\"killed\"") +
           ",\"date\":null,\"lines\":[]}\n";
  j += "\"issue\",\"date\":" + JsonString(Cp437AsUtf8(n.NewsDate.View())) + ",\"lines\":[";
  bool first = true;
  for (std::string_view line : NewsText(n)) {
    j += std::string(first ? "" : ",") + JsonString(Cp437AsUtf8(line));
    first = false;
  }
  return j + "]}\n";
}

// Only an issue has a date and lines to show; the other two states return a single sentence.
std::string NewsTextShown(const std::string &path, NewsState state, const NewsRec &n, bool utf8) {
  switch (state) {
  case NewsState::None:
    return "No news: there is no " + path + "; callers are told \"[No News available]\".\n";
  case NewsState::Killed:
    return "The news in " + path + " is killed; callers are told \"[No News Available]\".\n";
  case NewsState::Issue:
    break;
  }
  std::string t = "News in " + path + ":\nDate: " + ForTerminal(n.NewsDate.View(), utf8) + "\n\n";
  for (std::string_view line : NewsText(n))
    t += ForTerminal(line, utf8) + "\n";
  return t;
}

// The text file of a new bulletin; false with the refusal told.
bool ReadNewsFile(const std::string &file, bool utf8, std::vector<std::string> &lines, int &code) {
  const bool from_stdin = file == "-";
  const std::string name = from_stdin ? "standard input" : file;
  int fd = STDIN_FILENO;
  if (!from_stdin) {
    // O_NOCTTY keeps a terminal device named as the file from becoming the controlling terminal.
    fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      code = Refuse("cannot read " + name + ": " + std::strerror(errno));
      return false;
    }
  }
  std::string bytes;
  char chunk[4096];
  int err = 0;
  // Reading stops once the limit is passed, so an endless input ends as well. At exactly 65536
  // bytes one more chunk is read, which makes 69632 bytes the most held.
  while (bytes.size() <= kNewsFileMax) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    // Saved before close, which may set errno itself. Bytes read before the error are not used.
    if (n < 0)
      err = errno;
    if (n <= 0)
      break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  // Standard input was not opened here and stays open.
  if (!from_stdin)
    close(fd);
  if (err != 0) {
    code = Refuse("cannot read " + name + ": " + std::strerror(err));
    return false;
  }
  NewsFileText t = ReadNewsText(bytes, utf8);
  if (t.Faults.empty()) {
    lines = std::move(t.Lines);
    return true;
  }
  const char *charset = utf8 ? "UTF-8" : "code page 437";
  // The log gets the first fault only, while the terminal gets up to kFaultsTold of them: 13
  // faults give ten lines and then "3 faults besides".
  SystemLog("refused the news in " + name + " (" + charset + "): " + t.Faults[0] +
            (t.Faults.size() > 1 ? ", among others" : "") + "; nothing was written");
  for (std::size_t k = 0; k < t.Faults.size() && k < kFaultsTold; ++k)
    Tell(name + ": " + t.Faults[k]);
  if (t.Faults.size() > kFaultsTold)
    Tell(name + ": " + std::to_string(t.Faults.size() - kFaultsTold) + " faults besides");
  Tell(std::string("the news is read as ") + charset + ", as the locale says" +
       (utf8 ? " (LANG=C reads code page 437)" : " (LANG=C.UTF-8 reads UTF-8)") +
       ", and held to the door's news editor: at most " + std::to_string(kNewsLineCount) +
       " lines of " + std::to_string(kNewsWidth) + " characters; nothing was written");
  // Set by hand, because the faults were logged and told above without Refuse.
  code = 2;
  return false;
}

int News(const InstallerOptions &o, const std::string &gfiles, bool utf8) {
  std::uint8_t buf[kNewsRecSize] = {};
  std::string path;
  NewsRec n{};
  // The new record is complete before the lock is taken: a bad text file is refused first, and
  // reading a slow standard input holds up no caller.
  if (o.KillNews || !o.WriteNews.empty()) {
    std::vector<std::string> lines;
    if (!o.WriteNews.empty()) {
      int code = 0;
      if (!ReadNewsFile(o.WriteNews, utf8, lines, code))
        return code;
      n = WrittenNews(lines, Today());
    } else {
      n = KilledNews();
    }
    EncodeNews(n, buf);
    // The old news is replaced whole, so it is not read first, and the callback has nothing to add
    // to buf.
    const FileStatus st = SaveUnderLock(
        gfiles + "\\" + kNewsFile, o.KillNews ? kNewsFile : kNewsWriteName, buf, false,
        [](bool) { return true; }, path);
    if (st.Failed())
      return SaveFailed(path, st);
    if (o.KillNews)
      SystemLog("killed the news in " + path + " by user " + ByUser());
    else
      SystemLog("wrote the news of " + n.NewsDate.Str() + " (" + std::to_string(lines.size()) +
                (lines.size() == 1 ? " line" : " lines") + ") into " + path + " from " +
                (o.WriteNews == "-" ? std::string("standard input") : o.WriteNews) + " by user " +
                ByUser());
  } else {
    // No news file is an ordinary state here, with exit code 0, whereas Messages refuses when its
    // file is missing.
    int code = 0;
    switch (ReadRecord(gfiles, kNewsFile, buf, path, code)) {
    case Read::Missing:
      if (o.Json)
        Out(NewsJson(path, NewsState::None, n));
      else
        Out(NewsTextShown(path, NewsState::None, n, utf8));
      return 0;
    case Read::Refused:
      return code;
    case Read::Done:
      break;
    }
    n = DecodeNews(buf);
  }
  // Judged from the record itself, so news killed earlier and news killed just now are shown
  // alike.
  const NewsState state = NewsIsKilled(n) ? NewsState::Killed : NewsState::Issue;
  if (o.Json) {
    Out(NewsJson(path, state, n));
    return 0;
  }
  std::string t;
  if (o.KillNews)
    t = "Killed the news.\n";
  else if (!o.WriteNews.empty())
    t = "Wrote the news.\n";
  Out(t + NewsTextShown(path, state, n, utf8));
  return 0;
}

} // namespace

int RunRecords(const InstallerOptions &o) {
  // Asked once and passed on, so that reading a bulletin and printing it use the same charset.
  const bool utf8 = LocaleIsUtf8();
  std::string gfiles;
  int code = 0;
  if (!FindGFiles(o, gfiles, code))
    return code;
  return o.Mode == RunMode::Messages ? Messages(o, gfiles, utf8) : News(o, gfiles, utf8);
}
