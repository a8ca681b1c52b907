#pragma once

#include <memory>

#include <glib-object.h>

namespace tessivo {

// One owner for every C handle: these deleters let unique_ptr release them.
struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GVariantDeleter {
  void operator()(GVariant* value) const {
    if (value) g_variant_unref(value);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Adopts a GError filled through an out-parameter: `GError* raw = nullptr; f(&raw);
// GErrorPtr err = adopt(raw);`.
inline GErrorPtr adopt(GError* error) { return GErrorPtr(error); }

}  // namespace tessivo
