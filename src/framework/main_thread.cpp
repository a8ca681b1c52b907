#include "framework/main_thread.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

#include "framework/worker_pool.h"

namespace tessivo::framework {
namespace {

std::atomic<std::thread::id> g_main_thread{};

gboolean run_task(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  // Always a queued source: g_main_context_invoke would run the task at once on the calling
  // thread whenever it can acquire the default context, which a worker thread can while the
  // main thread is between loop iterations.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, heap, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void run_on_worker(std::function<void()> task) {
  // Made on first use and never destroyed: a blocked task may outlive everything else, and the
  // pool's threads hold its queue themselves.
  static WorkerPool* pool = new WorkerPool(32);
  pool->submit(std::move(task));
}

}  // namespace tessivo::framework
