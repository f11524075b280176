/* The byte-per-write baseline of the benchmark: preloaded into the door
 * (LD_PRELOAD), it splits every write to standard output into writes of one
 * byte each, the way a door that flushes every character would send them. The
 * bytes and their order stay the same, so the same binary is measured both
 * ways. Writes to other descriptors (record files, the sysop log) pass
 * through unchanged.
 *
 *   cc -shared -fPIC -O2 -o bytewise.so bench/bytewise.c
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

ssize_t write(int fd, const void *buf, size_t count) {
  if (fd != STDOUT_FILENO || count <= 1)
    return syscall(SYS_write, fd, buf, count);
  const char *p = buf;
  size_t done = 0;
  while (done < count) {
    long w = syscall(SYS_write, fd, p + done, (size_t)1);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      /* Report what went out; the caller's next write meets the error. */
      return done > 0 ? (ssize_t)done : -1;
    }
    if (w == 0)
      break;
    done += (size_t)w;
  }
  return (ssize_t)done;
}
