/* The floor: what one call of the door costs at the least. For a scripted
 * call it sends the caller the bytes the door sends (replayed, one write
 * before each wait for the caller and one at the end) and does the door's
 * file work with the fewest system calls: it reads the configuration and the
 * drop file, shows the message record, appends to the sysop log (after the
 * DOS end-of-file check of its last bytes), and saves under the record's own
 * lock, a hidden lock file beside it in GFILES, into a new file of the old
 * one's owner, group and mode that is flushed and renamed over the old one,
 * the directory flushed after. It is the benchmark's yardstick, built static
 * so that it starts as cheaply as a process can.
 *
 *   floor SCRIPT
 *
 * SCRIPT is one argument, so reading it costs no system call: operations
 * separated by newlines, each a letter, a blank and its text, in which a
 * backslash escapes a byte as \xHH:
 *
 *   c PATH SIZE   read a record file that is only read (the configuration)
 *   t PATH        read a text file whole (the drop file)
 *   g PATH        open the GFILES directory: the lock files, the flushes
 *                 and the names below are on this descriptor
 *   r NAME SIZE   read a record file in GFILES
 *   a NAME        open the sysop log in GFILES for appending, cut at a
 *                 Ctrl-Z among its last 128 bytes
 *   l TEXT        append TEXT and CR LF to the log, one write after a look
 *                 at the log's name (it may have been rotated)
 *   o BYTES       send BYTES to the caller, one write
 *   k N           take N bytes from the caller, waiting as long as needed
 *   m NAME TEXT   save a message: under the lock read the record on disk,
 *                 scroll it and put TEXT last, replace the file
 *   p NAME BYTES  replace a record file in GFILES with BYTES under the lock
 *
 * A terminal on standard input is put into raw mode for the call and
 * restored at its end. Exit code 0, or 1 with a word on standard error when
 * something failed.
 *
 *   cc -O2 -static -o floor bench/floor.c
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum { kMessageRec = 1282, kLineField = 256 };

static int gfiles = -1;
static struct stat gfiles_st; /* read at the first lock that needs it */
static int gfiles_known;
static int logfd = -1;
static char log_name[256]; /* the log's name in GFILES, looked up before each line */
static unsigned char in[4096];
static size_t in_len;

static void fail(const char *what, const char *arg) {
  fprintf(stderr, "floor: %s %s\n", what, arg);
  exit(1);
}

/* Decodes \xHH in place; returns the length. */
static size_t unescape(char *s) {
  char *w = s;
  for (char *r = s; *r; ++r) {
    if (r[0] == '\\' && r[1] == 'x' && r[2] && r[3]) {
      char hex[3] = {r[2], r[3], 0};
      *w++ = (char)strtol(hex, NULL, 16);
      r += 3;
    } else {
      *w++ = *r;
    }
  }
  *w = 0;
  return (size_t)(w - s);
}

static void write_all(int fd, const void *p, size_t n, const char *what) {
  const char *c = p;
  while (n > 0) {
    ssize_t w = write(fd, c, n);
    if (w <= 0)
      fail("cannot write", what);
    c += w;
    n -= (size_t)w;
  }
}

static void read_exact(int fd, void *p, size_t n, const char *what) {
  char *c = p;
  while (n > 0) {
    ssize_t r = read(fd, c, n);
    if (r <= 0)
      fail("cannot read", what);
    c += r;
    n -= (size_t)r;
  }
}

/* Opens a file that must be a regular file, without waiting on a FIFO. */
static int open_regular(int dir, const char *path, int flags, struct stat *st) {
  int fd = openat(dir, path, flags | O_NONBLOCK | O_CLOEXEC, 0660);
  if (fd < 0 || fstat(fd, st) != 0 || !S_ISREG(st->st_mode))
    fail("cannot open", path);
  return fd;
}

static void read_record(int dir, const char *path, size_t size, unsigned char *buf) {
  struct stat st;
  int fd = open_regular(dir, path, O_RDONLY, &st);
  read_exact(fd, buf, size, path);
  close(fd);
}

/* Writes the record into a new file beside the old one (old: its status, or
 * NULL when there was none) with the old one's owner, group and mode less the
 * set-id bits, flushes it, renames it over the old name and flushes the
 * directory. The caller holds the lock, so one fixed temporary name serves
 * every node. */
static void replace(const char *name, const unsigned char *rec, size_t size,
                    const struct stat *old) {
  char tmp[300];
  snprintf(tmp, sizeof tmp, ".%s.new", name);
  int fd =
      openat(gfiles, tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, old ? 0600 : 0666);
  if (fd < 0)
    fail("cannot create", tmp);
  if (old && (fchown(fd, old->st_uid, old->st_gid) != 0 || fchmod(fd, old->st_mode & 01777) != 0))
    fail("cannot keep the owner and mode of", name);
  write_all(fd, rec, size, tmp);
  if (fsync(fd) != 0 || close(fd) != 0 || renameat(gfiles, tmp, gfiles, name) != 0)
    fail("cannot replace", name);
  fsync(gfiles);
}

/* Takes the lock of the record called name: an exclusive flock on its lock
 * file, ".NAME.lock" with the name in capitals, beside it in GFILES. The lock
 * file is of GFILES' group and mode 0660 whoever made it, so that only the
 * board's users may open it; it is set so only when it is not so already.
 * Closing the descriptor returned releases the lock. */
static int lock_record(const char *name) {
  char lock_name[300];
  size_t n = 0;
  lock_name[n++] = '.';
  for (const char *c = name; *c && n < sizeof lock_name - 6; ++c)
    lock_name[n++] = (*c >= 'a' && *c <= 'z') ? (char)(*c - 'a' + 'A') : *c;
  memcpy(lock_name + n, ".lock", 6);
  struct stat st;
  int fd = open_regular(gfiles, lock_name, O_RDWR | O_CREAT | O_NOFOLLOW, &st);
  if (!gfiles_known && fstat(gfiles, &gfiles_st) != 0)
    fail("cannot stat", "GFILES");
  gfiles_known = 1;
  if (st.st_gid != gfiles_st.st_gid && fchown(fd, (uid_t)-1, gfiles_st.st_gid) != 0)
    fail("cannot give the group to", lock_name);
  if ((st.st_mode & 07777) != 0660 && fchmod(fd, 0660) != 0)
    fail("cannot set the mode of", lock_name);
  if (flock(fd, LOCK_EX) != 0)
    fail("cannot lock", lock_name);
  /* The lock file's name must still name the file locked: one removed
   * meanwhile would let another program save beside this one. */
  struct stat now;
  if (fstatat(gfiles, lock_name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino ||
      now.st_dev != st.st_dev)
    fail("lock file removed:", lock_name);
  return fd;
}

static void save_message(const char *name, const char *text, size_t len) {
  unsigned char rec[kMessageRec];
  struct stat st;
  int lock = lock_record(name);
  int fd = open_regular(gfiles, name, O_RDONLY | O_NOFOLLOW, &st);
  read_exact(fd, rec, sizeof rec, name);
  close(fd);
  rec[0] = 1;
  rec[1] = 0;
  memmove(rec + 2, rec + 2 + kLineField, 4 * kLineField);
  unsigned char *last = rec + 2 + 4 * kLineField;
  memset(last, 0, kLineField);
  if (len > 255)
    len = 255;
  last[0] = (unsigned char)len;
  memcpy(last + 1, text, len);
  replace(name, rec, sizeof rec, &st);
  close(lock);
}

static void put_record(const char *name, const unsigned char *rec, size_t size) {
  struct stat st;
  int lock = lock_record(name);
  int there = fstatat(gfiles, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (there && !S_ISREG(st.st_mode))
    fail("no regular file:", name);
  replace(name, rec, size, there ? &st : NULL);
  close(lock);
}

/* Opens the sysop log for appending. A DOS program ends a text file with a
 * Ctrl-Z: the log is cut at the first one among its last 128 bytes, so that
 * the lines appended follow the text. */
static void open_log(const char *name) {
  struct stat st;
  snprintf(log_name, sizeof log_name, "%s", name);
  logfd = open_regular(gfiles, name, O_RDWR | O_APPEND | O_NOFOLLOW, &st);
  if (st.st_size <= 0)
    return;
  unsigned char tail[128];
  off_t n = st.st_size < 128 ? st.st_size : 128;
  ssize_t got = pread(logfd, tail, (size_t)n, st.st_size - n);
  for (ssize_t k = 0; k < got; ++k) {
    if (tail[k] == 26) {
      if (ftruncate(logfd, st.st_size - n + k) != 0)
        fail("cannot cut", name);
      break;
    }
  }
}

static void take_keys(size_t n) {
  while (in_len < n) {
    ssize_t r = read(0, in + in_len, sizeof in - in_len);
    if (r <= 0)
      exit(0); /* the caller has gone */
    in_len += (size_t)r;
  }
  memmove(in, in + n, in_len - n);
  in_len -= n;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor SCRIPT\n");
    return 2;
  }
  struct termios saved, raw;
  int tty = tcgetattr(0, &saved) == 0;
  if (tty) {
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  unsigned char buf[8192];
  for (char *op = argv[1]; op && *op;) {
    char *next = strchr(op, '\n');
    if (next)
      *next++ = 0;
    char kind = op[0];
    char *arg = op[1] ? op + 2 : op + 1;
    char *rest = strchr(arg, ' ');
    if (rest)
      *rest++ = 0;
    switch (kind) {
    case 'c':
    case 'r':
      if (!rest || (size_t)atol(rest) > sizeof buf)
        fail("bad record size", arg);
      unescape(arg);
      read_record(kind == 'c' ? AT_FDCWD : gfiles, arg, (size_t)atol(rest), buf);
      break;
    case 't': {
      struct stat st;
      unescape(arg);
      int fd = open_regular(AT_FDCWD, arg, O_RDONLY, &st);
      if ((size_t)st.st_size > sizeof buf)
        fail("too long", arg);
      read_exact(fd, buf, (size_t)st.st_size, arg);
      close(fd);
      break;
    }
    case 'g':
      unescape(arg);
      gfiles = open(arg, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (gfiles < 0)
        fail("cannot open", arg);
      break;
    case 'a':
      unescape(arg);
      open_log(arg);
      break;
    case 'l': {
      if (rest)
        rest[-1] = ' '; /* the text is the whole argument */
      size_t n = unescape(arg);
      if (n + 2 > sizeof buf)
        fail("too long", "log line");
      memcpy(buf, arg, n);
      memcpy(buf + n, "\r\n", 2);
      /* The log is looked up by its name first, as a log that the board
       * rotates during the call must be followed: one fstatat. */
      struct stat now;
      if (fstatat(gfiles, log_name, &now, 0) != 0)
        fail("cannot find", log_name);
      write_all(logfd, buf, n + 2, "the log");
      break;
    }
    case 'o': {
      if (rest)
        rest[-1] = ' ';
      size_t n = unescape(arg);
      write_all(1, arg, n, "the caller's line");
      break;
    }
    case 'k':
      take_keys((size_t)atol(arg));
      break;
    case 'm': {
      unescape(arg);
      size_t n = rest ? unescape(rest) : 0;
      save_message(arg, rest ? rest : "", n);
      break;
    }
    case 'p': {
      unescape(arg);
      size_t n = rest ? unescape(rest) : 0;
      put_record(arg, (unsigned char *)(rest ? rest : ""), n);
      break;
    }
    default:
      fail("unknown operation", op);
    }
    op = next;
  }
  if (tty)
    tcsetattr(0, TCSANOW, &saved);
  return 0;
}
