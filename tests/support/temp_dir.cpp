#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "support/program.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string templ = fs::absolute(base).string() + "/bravik-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "TempDir: mkdtemp in " << base << ": " << std::strerror(errno);
    return;
  }
  path_ = templ;
}

TempDir::~TempDir() {
  if (path_.empty())
    return;
  // Rights taken away by the test are given back, so that everything can go.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code perm_ec;
    if (it->is_directory(perm_ec) && !it->is_symlink(perm_ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, perm_ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  return !name.empty() && name[0] == '/' ? std::string(name) : path_ + "/" + std::string(name);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  const std::string full = File(name);
  std::error_code ec;
  fs::create_directories(fs::path(full).parent_path(), ec);
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "TempDir: cannot create " << full << ": " << std::strerror(errno);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ADD_FAILURE() << "TempDir: cannot write " << full << ": " << std::strerror(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

std::string TempDir::Read(std::string_view name) const { return ReadWholeFile(File(name)); }

bool TempDir::Exists(std::string_view name) const {
  struct stat st;
  return lstat(File(name).c_str(), &st) == 0;
}

std::string TempDir::Mkdir(std::string_view name) const {
  std::error_code ec;
  fs::create_directories(File(name), ec);
  if (ec)
    ADD_FAILURE() << "TempDir: cannot make " << File(name) << ": " << ec.message();
  return File(name);
}

std::set<std::string> TempDir::Files() const {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (!it->is_directory())
      out.insert(fs::relative(it->path(), path_).string());
  return out;
}

std::string ReadWholeFile(const std::string &path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return out;
  ReadWhatIsThere(fd, out); // to the end: a file never says EAGAIN
  close(fd);
  return out;
}

std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..")
      names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsLockFile(const std::string &name) {
  return name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".lock") == 0;
}

std::vector<std::string> EntriesBesideLocks(const std::string &dir) {
  std::vector<std::string> names = Entries(dir);
  std::erase_if(names, IsLockFile);
  return names;
}

std::map<std::string, std::string> SnapshotBesideLocks(const std::string &dir) {
  std::map<std::string, std::string> snap = Snapshot(dir);
  std::erase_if(snap, [](const auto &entry) { return IsLockFile(entry.first); });
  return snap;
}

std::vector<std::string> Tree(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code st_ec;
    const bool is_dir = fs::is_directory(it->symlink_status(st_ec));
    const std::string rel = it->path().lexically_relative(dir).string();
    out.push_back(is_dir ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::string> Snapshot(const std::string &dir) {
  std::map<std::string, std::string> snap;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    snap["<absent>"] = "";
    return snap;
  }
  for (const std::string &n : Entries(dir)) {
    std::string path = dir + "/" + n;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      snap[n] = "<dir>";
    else
      snap[n] = ReadWholeFile(path);
  }
  return snap;
}
