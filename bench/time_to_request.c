/* Times one command from its start until the loopback provider logs a new request.
 *
 * usage: time_to_request LOG TIMEOUT_MS COMMAND [ARGUMENT...]
 *
 * LOG is the provider sandbox's requests.jsonl, which does not exist before the first request
 * and grows by one line per request, written in one piece before the answer is sent. The clock
 * starts just before COMMAND is started; it stops at the first growth of LOG, seen through
 * inotify on LOG's directory (with a 2 ms fallback poll, so a missed event costs at most 2 ms).
 * With REQUESTS=N in the environment the clock goes on until N new lines are in, and the
 * elapsed time at each of them is printed, separated by spaces (for a command that sends several
 * requests, such as two on one kept connection). With STAMPS=FILE the start and the moment
 * the request was seen are appended to FILE as one line of two monotonic-clock microsecond
 * counts, the clock of the program's step marks.
 * The elapsed milliseconds go to standard output; COMMAND's own standard output goes to standard
 * error so that the figure stays alone on standard output.
 *
 * After the request has been seen, COMMAND is given the rest of TIMEOUT_MS to finish. Exit
 * status: 0 when the request was seen and COMMAND succeeded; 1 when no request came in time or
 * COMMAND overran (it is then killed by its process id); 3 when COMMAND failed; 2 for misuse. */
#define _GNU_SOURCE
#include <errno.h>
#include <libgen.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

/* The number of line ends in PATH after byte OFFSET. */
static int lines_after(const char *path, off_t offset) {
  FILE *file = fopen(path, "r");
  if (!file) return 0;
  int lines = 0;
  if (fseeko(file, offset, SEEK_SET) == 0) {
    int c;
    while ((c = fgetc(file)) != EOF) lines += c == '\n';
  }
  fclose(file);
  return lines;
}

static off_t size_of(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? st.st_size : 0;
}

/* Waits for the child until the deadline; kills it if it overruns. Returns its wait status,
 * or -1 when it had to be killed. */
static int reap(pid_t child, double deadline) {
  int status = 0;
  while (1) {
    pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child) return status;
    if (got < 0 && errno != EINTR) return -1;
    if (now_ms() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    usleep(5000);
  }
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: time_to_request LOG TIMEOUT_MS COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const char *log = argv[1];
  const double timeout = atof(argv[2]);
  if (timeout <= 0) {
    fprintf(stderr, "time_to_request: TIMEOUT_MS must be a positive number\n");
    return 2;
  }

  char dir_buffer[PATH_MAX];
  snprintf(dir_buffer, sizeof dir_buffer, "%s", log);
  const char *dir = dirname(dir_buffer);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, dir, IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0) {
    fprintf(stderr, "time_to_request: cannot watch %s: %s\n", dir, strerror(errno));
    return 2;
  }

  const off_t before = size_of(log);
  const double start = now_ms();
  const double deadline = start + timeout;
  pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "time_to_request: fork: %s\n", strerror(errno));
    return 2;
  }
  if (child == 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[3], argv + 3);
    fprintf(stderr, "time_to_request: cannot run %s: %s\n", argv[3], strerror(errno));
    _exit(127);
  }

  const char *wanted_text = getenv("REQUESTS");
  const int wanted = wanted_text && atoi(wanted_text) > 0 ? atoi(wanted_text) : 1;
  double times[64];
  int counted = 0;
  double seen = -1;
  while (seen < 0) {
    if (size_of(log) > before) {
      const double at = now_ms();
      if (wanted == 1) {
        times[counted++] = at;
        seen = at;
        break;
      }
      const int lines = lines_after(log, before);
      while (counted < lines && counted < wanted && counted < 64) times[counted++] = at;
      if (counted >= wanted) {
        seen = at;
        break;
      }
    }
    if (now_ms() > deadline) break;
    struct pollfd pfd = {.fd = watch, .events = POLLIN};
    if (poll(&pfd, 1, 2) > 0) {
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {
      }
    }
  }
  close(watch);

  int status = reap(child, deadline);
  if (seen < 0) {
    fprintf(stderr, "time_to_request: no request within %.0f ms\n", timeout);
    return 1;
  }
  for (int i = 0; i < counted; ++i) printf(i ? " %.1f" : "%.1f", times[i] - start);
  printf("\n");
  /* The two ends on the monotonic clock, for lining the figure up with the program's own step
     marks (microseconds, like g_get_monotonic_time). */
  const char *stamps = getenv("STAMPS");
  if (stamps && *stamps) {
    FILE *file = fopen(stamps, "a");
    if (file) {
      fprintf(file, "%.0f %.0f\n", start * 1000.0, seen * 1000.0);
      fclose(file);
    }
  }
  if (status < 0) {
    fprintf(stderr, "time_to_request: %s did not finish within %.0f ms\n", argv[3], timeout);
    return 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "time_to_request: %s failed (wait status %d)\n", argv[3], status);
    return 3;
  }
  return 0;
}
