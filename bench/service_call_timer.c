/* Times the text service's own part: from the moment a PolishText call is sent on an open bus
 * connection until the loopback provider logs the request it causes. Unlike timing the
 * tessivo-polish client, no process start and no bus connection set-up are in the figure.
 *
 * usage: service_call_timer LOG RUNS TEXT
 *
 * LOG is the provider sandbox's requests.jsonl (see time_to_request.c). Each run sends one call
 * with TEXT, stops the clock at the first growth of LOG (inotify on its directory with a 2 ms
 * fallback poll), then waits for the call's reply before the next run. One figure in
 * milliseconds per run goes to standard output. Every wait has a deadline (30 s). Exit status: 0
 * when every run saw its request and its reply; 1 otherwise; 2 for misuse. */
#define _GNU_SOURCE
#include <errno.h>
#include <gio/gio.h>
#include <libgen.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static off_t size_of(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? st.st_size : 0;
}

struct Reply {
  gboolean done;
  gboolean ok;
};

static void on_reply(GObject *source, GAsyncResult *result, gpointer data) {
  struct Reply *reply = data;
  GError *error = NULL;
  GVariant *value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  reply->ok = value != NULL;
  if (value) g_variant_unref(value);
  if (error) {
    fprintf(stderr, "service_call_timer: %s\n", error->message);
    g_error_free(error);
  }
  reply->done = TRUE;
}

int main(int argc, char **argv) {
  if (argc != 4 || atoi(argv[2]) <= 0) {
    fprintf(stderr, "usage: service_call_timer LOG RUNS TEXT\n");
    return 2;
  }
  const char *log = argv[1];
  const int runs = atoi(argv[2]);
  const char *text = argv[3];

  char dir_buffer[PATH_MAX];
  snprintf(dir_buffer, sizeof dir_buffer, "%s", log);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, dirname(dir_buffer), IN_CREATE | IN_MODIFY) < 0) {
    fprintf(stderr, "service_call_timer: cannot watch the log's folder: %s\n", strerror(errno));
    return 2;
  }
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "service_call_timer: %s\n", error->message);
    return 2;
  }

  for (int run = 0; run < runs; ++run) {
    const off_t before = size_of(log);
    struct Reply reply = {FALSE, FALSE};
    const double start = now_ms();
    const double deadline = start + 30000;
    g_dbus_connection_call(bus, "com.corvane.tessivo", "/com/corvane/tessivo",
                           "com.corvane.tessivo.Services", "PolishText",
                           g_variant_new("(s)", text), G_VARIANT_TYPE("(s)"),
                           G_DBUS_CALL_FLAGS_NONE, 30000, NULL, on_reply, &reply);
    double seen = -1;
    while (seen < 0 && now_ms() < deadline && !reply.done) {
      if (size_of(log) > before) {
        seen = now_ms();
        break;
      }
      while (g_main_context_iteration(NULL, FALSE)) {
      }
      struct pollfd pfd = {.fd = watch, .events = POLLIN};
      if (poll(&pfd, 1, 2) > 0) {
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
      }
    }
    if (seen < 0 && size_of(log) > before) seen = now_ms();
    while (!reply.done && now_ms() < deadline) g_main_context_iteration(NULL, TRUE);
    if (seen < 0 || !reply.ok) {
      fprintf(stderr, "service_call_timer: run %d: %s\n", run + 1,
              seen < 0 ? "no request reached the provider" : "the call failed");
      return 1;
    }
    printf("%.1f\n", seen - start);
    fflush(stdout);
  }
  g_object_unref(bus);
  return 0;
}
