/* Runs one call of a program on a pseudo-terminal with the caller's keys
 * timed by the bytes that have arrived, and reports what the program cost.
 * The benchmark times whole calls with it (door and floor in turn), so no
 * interpreter stands between the program and its caller.
 *
 *   drive [-k KEYSFILE] [-a ARGFILE] [-C DIR] -- PROGRAM [ARG...]
 *
 * KEYSFILE holds one line per answer, "COUNT HEX": once COUNT bytes of
 * output have arrived in all, the bytes HEX are sent. ARGFILE, when given,
 * is passed whole as one more argument after the others. The program runs in
 * DIR on an 80x25 terminal with TERM=ansi. On standard output, after the
 * program has ended:
 *
 *   WALL_US USER_US SYS_US MAXRSS_KB MINFLT EXIT_STATUS OUTPUT_BYTES
 *
 * wall from the fork to the reaping, the rest from wait4. Exit code 0 when
 * every answer was sent and the program ended with code 0.
 *
 *   cc -O2 -o drive bench/drive.c
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kMaxKeys = 1024 };

static long long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

static char *slurp(const char *path, size_t *len) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    perror(path);
    exit(2);
  }
  size_t cap = 1 << 16, n = 0;
  char *buf = malloc(cap + 1);
  size_t r;
  while ((r = fread(buf + n, 1, cap - n, f)) > 0) {
    n += r;
    if (n == cap)
      buf = realloc(buf, (cap *= 2) + 1);
  }
  fclose(f);
  buf[n] = 0;
  if (len)
    *len = n;
  return buf;
}

int main(int argc, char **argv) {
  const char *keys_path = NULL, *arg_path = NULL, *dir = NULL;
  int opt;
  while ((opt = getopt(argc, argv, "k:a:C:")) != -1) {
    switch (opt) {
    case 'k':
      keys_path = optarg;
      break;
    case 'a':
      arg_path = optarg;
      break;
    case 'C':
      dir = optarg;
      break;
    default:
      fprintf(stderr, "usage: drive [-k KEYSFILE] [-a ARGFILE] [-C DIR] -- PROGRAM [ARG...]\n");
      return 2;
    }
  }
  if (optind >= argc) {
    fprintf(stderr, "drive: no program\n");
    return 2;
  }
  static long long at[kMaxKeys];
  static char keys[kMaxKeys][256];
  static size_t key_len[kMaxKeys];
  int nkeys = 0;
  if (keys_path) {
    char *text = slurp(keys_path, NULL);
    for (char *line = strtok(text, "\n"); line && nkeys < kMaxKeys; line = strtok(NULL, "\n")) {
      char hex[600];
      if (sscanf(line, "%lld %599s", &at[nkeys], hex) != 2)
        continue;
      size_t n = strlen(hex) / 2;
      for (size_t i = 0; i < n && i < sizeof keys[0]; ++i) {
        char byte[3] = {hex[2 * i], hex[2 * i + 1], 0};
        keys[nkeys][i] = (char)strtol(byte, NULL, 16);
      }
      key_len[nkeys++] = n;
    }
  }
  int nargs = argc - optind;
  char **child_argv = calloc((size_t)nargs + 2, sizeof *child_argv);
  memcpy(child_argv, argv + optind, (size_t)nargs * sizeof *child_argv);
  if (arg_path)
    child_argv[nargs] = slurp(arg_path, NULL);

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    perror("drive: pty");
    return 2;
  }
  const char *slave_name = ptsname(master);
  struct winsize ws = {25, 80, 0, 0};
  static char *env[] = {"TERM=ansi", "PATH=/usr/bin:/bin", NULL};

  long long start = now_us();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slave_name, O_RDWR);
    if (slave < 0)
      _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &ws);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2)
      close(slave);
    if (dir && chdir(dir) != 0)
      _exit(127);
    execve(child_argv[0], child_argv, env);
    _exit(127);
  }
  long long got = 0;
  int next = 0;
  char buf[65536];
  for (;;) {
    while (next < nkeys && got >= at[next]) {
      if (write(master, keys[next], key_len[next]) != (ssize_t)key_len[next])
        break;
      ++next;
    }
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      got += n;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    break; /* EIO: every holder of the terminal has gone */
  }
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  long long end = now_us();
  printf("%lld %lld %lld %ld %ld %d %lld\n", end - start,
         (long long)ru.ru_utime.tv_sec * 1000000LL + ru.ru_utime.tv_usec,
         (long long)ru.ru_stime.tv_sec * 1000000LL + ru.ru_stime.tv_usec, ru.ru_maxrss,
         ru.ru_minflt, status, got);
  return next == nkeys && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
