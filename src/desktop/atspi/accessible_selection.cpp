#include "desktop/atspi/accessible_selection.h"

#include "common/handles.h"
#include "common/text.h"

namespace tessivo::atspi {
namespace {

constexpr const char* kTextInterface = "org.a11y.atspi.Text";
// More selections than this in one element is not a selection a user made for a rewrite.
constexpr gint32 kMaxSelections = 64;

GVariantPtr call_text(GDBusConnection* bus, const AccessibleRef& object, const char* method,
                      GVariant* args, const char* reply_type, const CallBudget& budget) {
  const int timeout = budget.next_timeout_ms();
  if (!bus || timeout <= 0) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  return GVariantPtr(g_dbus_connection_call_sync(
      bus, object.bus_name.c_str(), object.path.c_str(), kTextInterface, method, args,
      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr, nullptr));
}

}  // namespace

std::optional<std::string> accessible_selected_text(GDBusConnection* bus, const AccessibleRef& object,
                                                    const CallBudget& budget) {
  auto count_reply = call_text(bus, object, "GetNSelections", nullptr, "(i)", budget);
  if (!count_reply) return std::nullopt;
  gint32 count = 0;
  g_variant_get(count_reply.get(), "(i)", &count);
  if (count <= 0 || count > kMaxSelections) return std::nullopt;

  std::string joined;
  for (gint32 index = 0; index < count; ++index) {
    auto range = call_text(bus, object, "GetSelection", g_variant_new("(i)", index), "(ii)", budget);
    if (!range) return std::nullopt;
    gint32 start = 0;
    gint32 end = 0;
    g_variant_get(range.get(), "(ii)", &start, &end);
    // Some toolkits report a collapsed selection (the caret) as a selection of nothing.
    if (start == end) continue;
    if (start > end) std::swap(start, end);
    auto text = call_text(bus, object, "GetText", g_variant_new("(ii)", start, end), "(s)", budget);
    if (!text) return std::nullopt;
    const gchar* piece = nullptr;
    g_variant_get(text.get(), "(&s)", &piece);
    if (!joined.empty()) joined += '\n';
    joined += piece ? piece : "";
  }
  if (joined.empty()) return std::nullopt;
  return sanitize_utf8(joined);
}

}  // namespace tessivo::atspi
