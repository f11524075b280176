// Preloaded into a program under test (LD_PRELOAD), never linked into one:
// holds the program inside its rename() over the file that
// BRAVIK_PAUSE_RENAME_TO names, so that a test can send a signal at exactly
// that point without guessing at times. The first such rename writes one byte
// to the FIFO $BRAVIK_PAUSE_DIR/paused, waits for one byte from
// $BRAVIK_PAUSE_DIR/go, and then renames. Every other call goes straight on.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool g_paused = false;

bool Names(const char *path, const char *name) {
  const char *slash = std::strrchr(path, '/');
  return std::strcmp(slash == nullptr ? path : slash + 1, name) == 0;
}

// Called before the real rename; keeps errno as the program left it.
void MaybePause(const char *newpath) {
  const char *name = std::getenv("BRAVIK_PAUSE_RENAME_TO");
  const char *dir = std::getenv("BRAVIK_PAUSE_DIR");
  if (g_paused || name == nullptr || dir == nullptr || newpath == nullptr || !Names(newpath, name))
    return;
  g_paused = true;
  const int saved = errno;
  const std::string paused = std::string(dir) + "/paused", go = std::string(dir) + "/go";
  int fd = open(paused.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (write(fd, "p", 1) < 0 && errno == EINTR) {
    }
    close(fd);
  }
  fd = open(go.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char c;
    // A signal whose handler returns interrupts the wait, not the pause.
    while (read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    close(fd);
  }
  errno = saved;
}

template <typename F> F Next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int rename(const char *oldpath, const char *newpath) {
  MaybePause(newpath);
  static auto real = Next<int (*)(const char *, const char *)>("rename");
  return real(oldpath, newpath);
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath) {
  MaybePause(newpath);
  static auto real = Next<int (*)(int, const char *, int, const char *)>("renameat");
  return real(olddirfd, oldpath, newdirfd, newpath);
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
              unsigned int flags) {
  MaybePause(newpath);
  static auto real = Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

} // extern "C"
