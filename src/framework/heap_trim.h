#pragma once

#include <glib.h>

namespace tessivo::framework {

// Gives the heap that start-up freed back to the system once the pages have settled. Loading
// the pages and answering their first calls leaves freed memory in the heap that glibc keeps
// for later (about 1.5 MiB); an idle application never needs it again. Main thread only.
class HeapTrim {
 public:
  HeapTrim() = default;
  ~HeapTrim() { cancel(); }
  HeapTrim(const HeapTrim&) = delete;
  HeapTrim& operator=(const HeapTrim&) = delete;

  // A page has finished loading: the trim waits until the last page has been loaded for a
  // while, so each load starts the wait again.
  void page_loaded();
  // Drops a trim that is still waiting.
  void cancel();

 private:
  guint source_ = 0;
};

}  // namespace tessivo::framework
