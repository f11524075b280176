#include "support/board.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

std::string ChainText(const Caller &c) {
  const std::string lines[29] = {
      std::to_string(c.UserNumber),
      c.Alias,
      c.RealName,
      c.CallSign,
      std::to_string(c.Age),
      c.Sex,
      c.Gold,
      c.LastOn,
      std::to_string(c.ScreenWidth),
      std::to_string(c.ScreenLines),
      std::to_string(c.SecLevel),
      std::to_string(c.CoSysop),
      std::to_string(c.Sysop),
      std::to_string(c.Ansi),
      std::to_string(c.Remote),
      c.SecondsLeft,
      c.GFilesLine,
      c.DataLine,
      c.LogName,
      c.Rate,
      std::to_string(c.ComPort),
      c.SystemName,
      c.SysopName,
      c.LogonTime,
      c.TimeOn,
      std::to_string(c.UploadK),
      std::to_string(c.Uploads),
      std::to_string(c.DownloadK),
      std::to_string(c.Downloads),
  };
  std::string out;
  for (const std::string &line : lines)
    out += line + c.LineEnd;
  return out;
}

std::string ConfigFileBytes(const std::string &gfiles, const std::string &data,
                            const std::string &bbs, int sysop_level, int cosysop_level) {
  std::string rec(774, '\0');
  auto put_str = [&rec](std::size_t at, const std::string &s) {
    std::size_t n = s.size() < 255 ? s.size() : 255;
    rec[at] = static_cast<char>(n);
    rec.replace(at + 1, n, s, 0, n);
  };
  auto put_word = [&rec](std::size_t at, int v) {
    auto w = static_cast<unsigned>(v) & 0xFFFFu;
    rec[at] = static_cast<char>(w & 0xFF);
    rec[at + 1] = static_cast<char>(w >> 8);
  };
  put_str(0, gfiles);
  put_str(256, data);
  put_str(512, bbs);
  put_word(770, sysop_level);
  put_word(772, cosysop_level);
  return rec;
}

TempBoard::TempBoard() {
  const char *tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string templ = fs::absolute(base).string() + "/bravik-board-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "TempBoard: mkdtemp in " << base << ": " << std::strerror(errno);
    return;
  }
  dir_ = templ;
  std::error_code ec;
  fs::create_directory(GFiles(), ec);
  fs::create_directory(Data(), ec);
}

TempBoard::~TempBoard() {
  if (dir_.empty())
    return;
  // A test may have taken rights away to provoke a failure; give them back so
  // that everything can go.
  std::error_code ec;
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code perm_ec;
    if (it->is_directory(perm_ec) && !it->is_symlink(perm_ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, perm_ec);
  }
  fs::remove_all(dir_, ec);
}

std::string TempBoard::Dir() const { return dir_; }
std::string TempBoard::GFiles() const { return dir_ + "/gfiles"; }
std::string TempBoard::Data() const { return dir_ + "/data"; }

std::string TempBoard::Path(const std::string &path) const {
  return !path.empty() && path[0] == '/' ? path : dir_ + "/" + path;
}

void TempBoard::WriteConfig(int sysop, int cosysop) const {
  WriteFile("BRAVIK.QNC", ConfigFileBytes(GFiles(), Data(), Dir(), sysop, cosysop));
}

void TempBoard::WriteChain(const Caller &c) const {
  Caller filled = c;
  if (filled.GFilesLine.empty())
    filled.GFilesLine = GFiles() + "/";
  if (filled.DataLine.empty())
    filled.DataLine = Data() + "/";
  WriteFile("CHAIN.TXT", ChainText(filled));
}

void TempBoard::CreateLog() const { WriteFile(GFiles() + "/TODAY.LOG", ""); }

std::string ReadWholeFile(const std::string &path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  close(fd);
  return out;
}

std::string TempBoard::ReadFile(const std::string &path) const { return ReadWholeFile(Path(path)); }

void TempBoard::WriteFile(const std::string &path, std::string_view bytes) const {
  const std::string full = Path(path);
  std::error_code ec;
  fs::create_directories(fs::path(full).parent_path(), ec);
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "TempBoard: cannot create " << full << ": " << std::strerror(errno);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ADD_FAILURE() << "TempBoard: cannot write " << full << ": " << std::strerror(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

bool TempBoard::Exists(const std::string &path) const {
  struct stat st;
  return lstat(Path(path).c_str(), &st) == 0;
}

PtyOptions DoorOptions(const std::string &bin, const TempBoard &b,
                       std::vector<std::string> extra_env) {
  PtyOptions o;
  o.Argv = {bin, b.Dir()};
  o.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};
  for (std::string &v : extra_env)
    o.Env.push_back(std::move(v));
  return o;
}
