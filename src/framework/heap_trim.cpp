/*
 * Runs malloc_trim from a one-shot GLib timer that each page load restarts, with `source_` holding
 * the pending timer's id or 0.
 */
#include "framework/heap_trim.h"

#include <malloc.h>

namespace tessivo::framework {
namespace {

constexpr guint kSettleMs = 2000;

}  // namespace

void HeapTrim::page_loaded() {
  cancel();
  source_ = g_timeout_add(
      kSettleMs,
      +[](gpointer self) -> gboolean {
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten; cancel() would
        // otherwise try to remove a source that is gone.
        static_cast<HeapTrim*>(self)->source_ = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

void HeapTrim::cancel() {
  if (source_) g_source_remove(source_);
  source_ = 0;
}

}  // namespace tessivo::framework
