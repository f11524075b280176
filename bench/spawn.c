/* Starts a program as its child and reports what the child cost, for the
 * benchmark's driver (bench/call.py).
 *
 *   spawn PROGRAM [ARG...]     with descriptor 3 open for the report
 *
 * The driver (bench/call.py) is a Python process of some ten megabytes. A process forked from
 * it carries that size in its peak resident memory even after it has run
 * exec, so the door is forked from this small program instead, and its peak
 * is its own. On descriptor 3 this writes, as the child starts and after it
 * has ended:
 *
 *   pid PID START_NS
 *   end END_NS UTIME_US STIME_US MAXRSS_KB MINFLT WAIT_STATUS
 *
 * with times on CLOCK_MONOTONIC, and the figures from wait4. Its own copies
 * of the terminal are closed after the fork, so the terminal's other end sees
 * the child's end at once. The exit code is the child's.
 *
 *   cc -O2 -o spawn bench/spawn.c
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char **argv) {
  const int report = 3;
  if (argc < 2 || fcntl(report, F_SETFD, FD_CLOEXEC) != 0) {
    fprintf(stderr, "usage: spawn PROGRAM [ARG...] (descriptor 3 open for the report)\n");
    return 2;
  }
  long long start = now_ns();
  pid_t pid = fork();
  if (pid < 0) {
    perror("spawn: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    perror("spawn: exec");
    _exit(127);
  }
  dprintf(report, "pid %d %lld\n", (int)pid, start);
  close(0);
  close(1);
  close(2);
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR)
      return 2;
  }
  long long end = now_ns();
  dprintf(report, "end %lld %lld %lld %ld %ld %d\n", end,
          (long long)ru.ru_utime.tv_sec * 1000000LL + ru.ru_utime.tv_usec,
          (long long)ru.ru_stime.tv_sec * 1000000LL + ru.ru_stime.tv_usec, ru.ru_maxrss,
          ru.ru_minflt, status);
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
