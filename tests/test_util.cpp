#include "tests/test_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "door/sequence.h"
#include "door/startup.h"
#include "kit/session.h"

namespace {
void RemoveTree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
          RemoveTree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
} // namespace

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bravik-unit-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
    std::abort();
  path_ = buf.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream f(File(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream f(File(name), std::ios::binary);
  if (!f)
    return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempDir::Exists(std::string_view name) const {
  struct stat st;
  return lstat(File(name).c_str(), &st) == 0;
}

std::string TempDir::Mkdir(std::string_view name) const {
  mkdir(File(name).c_str(), 0755);
  return File(name);
}

std::string Esc(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 27)
      out += "\\e";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 32 || c > 126) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

std::string Field(std::string_view text, std::size_t cap) {
  std::string f(1 + cap, '\0');
  f[0] = static_cast<char>(text.size());
  f.replace(1, text.size(), text);
  return f;
}

std::string ConfigFile(std::string_view gfiles, std::string_view data, std::string_view bbs,
                       int sysop, int cosysop) {
  std::string r = Field(gfiles, 255) + Field(data, 255) + Field(bbs, 255) + std::string(2, '\0');
  r += static_cast<char>(sysop & 0xFF);
  r += static_cast<char>((sysop >> 8) & 0xFF);
  r += static_cast<char>(cosysop & 0xFF);
  r += static_cast<char>((cosysop >> 8) & 0xFF);
  return r;
}

std::string ChainLines(const std::vector<std::string> &lines, std::string_view eol) {
  std::string s;
  for (const std::string &l : lines)
    s += l + std::string(eol);
  return s;
}

std::vector<std::string> DefaultChain(const std::string &gfiles_dir) {
  return {"12",        "Jo Smith", "Joanne Smith", "KA1ABC",     "30",        "F",
          "0.00",      "12/20/2026", "80",         "25",         "10",        "0",
          "0",         "1",        "1",            "3600.00",    gfiles_dir,  "/data/",
          "TODAY.LOG", "38400",    "0",            "Test Board", "The Sysop", "0.00",
          "0.00",      "5",        "1",            "10",         "2"};
}

int RunDoor() {
  try {
    DoorInit();
    DoorStartup();
    DoorMainSequence();
    return 0;
  } catch (const FakeExit &e) {
    return e.Code;
  } catch (const FakeHangUp &) {
    return 0;
  }
}
