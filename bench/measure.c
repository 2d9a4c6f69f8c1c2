/* Runs commands in alternation (A B A B ...) and prints, for each, the median
 * wall time and the largest peak resident set over all runs:
 *   measure ROUNDS [-f FILE | -p FILE] -- A... [::: B...]...
 * Standard output goes to /dev/null. With -f, standard input is FILE; with -p,
 * a pipe fed with FILE's bytes. A command that fails stops the measurement.
 * Output, one line per command: "<median seconds> <peak RSS in KiB>". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxCommands = 8 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int byValue(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* Feeds `file` into a new pipe from a child process; returns the reading end. */
static int pipeFrom(const char* file, pid_t* feeder) {
  int p[2];
  if (pipe(p)) exit(1);
  if ((*feeder = fork()) == 0) {
    close(p[0]);
    int fd = open(file, O_RDONLY);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
      if (write(p[1], buf, (size_t)n) != n) _exit(1);
    _exit(0);
  }
  close(p[1]);
  return p[0];
}

static double runOnce(char** cmd, const char* file, int piped, long* rssKiB) {
  pid_t feeder = 0;
  int in = file ? (piped ? pipeFrom(file, &feeder) : open(file, O_RDONLY)) : open("/dev/null", O_RDONLY);
  double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    int out = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    execvp(cmd[0], cmd);
    _exit(127);
  }
  int status;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  double wall = now() - start;
  close(in);
  if (feeder) waitpid(feeder, NULL, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "measure: %s failed (status %d)\n", cmd[0], status);
    exit(1);
  }
  *rssKiB = ru.ru_maxrss;
  return wall;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: measure ROUNDS [-f FILE | -p FILE] -- A... [::: B...]...\n");
    return 2;
  }
  int rounds = atoi(argv[1]), i = 2, piped = 0;
  const char* file = NULL;
  if (strcmp(argv[i], "-f") == 0 || strcmp(argv[i], "-p") == 0) {
    piped = argv[i][1] == 'p';
    file = argv[i + 1];
    i += 2;
  }
  if (strcmp(argv[i++], "--") != 0) return 2;
  char** cmds[kMaxCommands];
  int ncmd = 0;
  cmds[ncmd++] = argv + i;
  for (; i < argc; ++i)
    if (strcmp(argv[i], ":::") == 0 && ncmd < kMaxCommands) {
      argv[i] = NULL;
      cmds[ncmd++] = argv + i + 1;
    }
  double* walls = calloc((size_t)(rounds * ncmd), sizeof *walls);
  long peak[kMaxCommands] = {0};
  for (int r = 0; r < rounds; ++r)
    for (int c = 0; c < ncmd; ++c) {
      long rss;
      walls[c * rounds + r] = runOnce(cmds[c], file, piped, &rss);
      if (rss > peak[c]) peak[c] = rss;
    }
  for (int c = 0; c < ncmd; ++c) {
    qsort(walls + c * rounds, (size_t)rounds, sizeof *walls, byValue);
    printf("%.9f %ld\n", walls[c * rounds + rounds / 2], peak[c]);
  }
  return 0;
}
