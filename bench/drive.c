/* Runs one call of a program on a pseudo-terminal with the caller's keys
 * timed by the bytes that have arrived, and reports what the program cost.
 * The benchmark times whole calls with it (door and floor in turn), so no
 * interpreter stands between the program and its caller.
 *
 *   drive [-k KEYSFILE] [-a ARGFILE] [-C DIR] [-t LINE] [-R] -- PROGRAM [ARG...]
 *
 * KEYSFILE holds one line per answer, "COUNT HEX": once COUNT bytes of
 * output have arrived in all, the bytes HEX are sent. ARGFILE, when given,
 * is passed whole as one more argument after the others. The program runs in
 * DIR on an 80x25 terminal with TERM=ansi, or with -t on another line as a
 * board hands it over: "pty" (the default), "pipe" (a pipe each way),
 * "socketpair" (a local stream socket pair) or "tcp" (a connected loopback
 * TCP socket); on all but the terminal its standard error is /dev/null. With
 * -R the program runs without address-space randomisation, as under
 * setarch -R (whose own pages would count in the figures). The
 * driver reads all the time, a reader that keeps up. On standard output,
 * after the program has ended:
 *
 *   WALL_US USER_US SYS_US MAXRSS_KB MINFLT EXIT_STATUS OUTPUT_BYTES
 *   LAST_BYTE_US END_US CALL_US
 *
 * wall from the fork to the reaping, the rest from wait4; then from the last
 * answer sent to the last byte of output read, and to the end of the output
 * (the program gone: end of file, or EIO on the terminal); and from the fork
 * to the last byte read, the call as the caller sees it. Exit
 * code 0 when every answer was sent and the program ended with code 0.
 *
 *   cc -O2 -o drive bench/drive.c
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
  const char *keys_path = NULL, *arg_path = NULL, *dir = NULL, *line = "pty";
  int opt;
  int fixed = 0; /* no address-space randomisation */
  while ((opt = getopt(argc, argv, "k:a:C:t:R")) != -1) {
    switch (opt) {
    case 'R':
      fixed = 1;
      break;
    case 't':
      line = optarg;
      break;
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
      fprintf(
          stderr,
          "usage: drive [-k KEYSFILE] [-a ARGFILE] [-C DIR] [-t LINE] [-R] -- PROGRAM [ARG...]\n");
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

  /* to_fd: where the driver writes the caller's keys; from_fd: where it
   * reads the program's output; in_fd and out_fd: the program's standard
   * input and output. */
  int to_fd = -1, from_fd = -1, in_fd = -1, out_fd = -1;
  const int pty = strcmp(line, "pty") == 0;
  const char *slave_name = NULL;
  if (pty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      perror("drive: pty");
      return 2;
    }
    slave_name = ptsname(master);
    to_fd = from_fd = master;
  } else if (strcmp(line, "pipe") == 0) {
    int keys_pipe[2], out_pipe[2];
    if (pipe2(keys_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
      perror("drive: pipe");
      return 2;
    }
    in_fd = keys_pipe[0];
    to_fd = keys_pipe[1];
    from_fd = out_pipe[0];
    out_fd = out_pipe[1];
  } else if (strcmp(line, "socketpair") == 0) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      perror("drive: socketpair");
      return 2;
    }
    to_fd = from_fd = sv[0];
    in_fd = out_fd = sv[1];
  } else if (strcmp(line, "tcp") == 0) {
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t len = sizeof addr;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || peer < 0 || bind(listener, (struct sockaddr *)&addr, len) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr *)&addr, &len) != 0 ||
        connect(peer, (struct sockaddr *)&addr, len) != 0) {
      perror("drive: tcp");
      return 2;
    }
    int door_end = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (door_end < 0) {
      perror("drive: accept");
      return 2;
    }
    close(listener);
    /* A caller's terminal sends each key at once. */
    int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    to_fd = from_fd = peer;
    in_fd = out_fd = door_end;
  } else {
    fprintf(stderr, "drive: no line %s (pty, pipe, socketpair, tcp)\n", line);
    return 2;
  }
  struct winsize ws = {25, 80, 0, 0};
  static char *env[] = {"TERM=ansi", "PATH=/usr/bin:/bin", NULL};

  long long start = now_us();
  pid_t pid = fork();
  if (pid == 0) {
    if (pty) {
      setsid();
      int slave = open(slave_name, O_RDWR);
      if (slave < 0)
        _exit(127);
      ioctl(slave, TIOCSCTTY, 0);
      ioctl(slave, TIOCSWINSZ, &ws);
      in_fd = out_fd = slave;
    }
    int null = open("/dev/null", O_WRONLY);
    /* Above 2 first, so that no dup2 below closes one still needed. */
    in_fd = fcntl(in_fd, F_DUPFD, 3);
    out_fd = fcntl(out_fd, F_DUPFD, 3);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(pty ? out_fd : null, 2);
    if (dir && chdir(dir) != 0)
      _exit(127);
    if (fixed && personality(ADDR_NO_RANDOMIZE) == -1)
      _exit(127);
    execve(child_argv[0], child_argv, env);
    _exit(127);
  }
  if (!pty) {
    close(in_fd);
    if (out_fd != in_fd)
      close(out_fd);
  }
  long long got = 0, last_key = 0, last_byte = 0;
  int next = 0;
  char buf[65536];
  for (;;) {
    while (next < nkeys && got >= at[next]) {
      if (write(to_fd, keys[next], key_len[next]) != (ssize_t)key_len[next])
        break;
      last_key = now_us();
      ++next;
    }
    ssize_t n = read(from_fd, buf, sizeof buf);
    if (n > 0) {
      got += n;
      last_byte = now_us();
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    break; /* end of file, or EIO: every holder of the terminal has gone */
  }
  long long ended = now_us();
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  long long end = now_us();
  printf("%lld %lld %lld %ld %ld %d %lld %lld %lld %lld\n", end - start,
         (long long)ru.ru_utime.tv_sec * 1000000LL + ru.ru_utime.tv_usec,
         (long long)ru.ru_stime.tv_sec * 1000000LL + ru.ru_stime.tv_usec, ru.ru_maxrss,
         ru.ru_minflt, status, got, last_byte - last_key, ended - last_key, last_byte - start);
  return next == nkeys && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
