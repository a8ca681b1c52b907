#include "desktop/atspi/accessible_selection.h"

#include <algorithm>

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

std::string without_carriage_returns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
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

std::optional<bool> accessible_shows_paste(GDBusConnection* bus, const AccessibleRef& object,
                                           std::string_view pasted, const CallBudget& budget) {
  // The caret's offset is a property of the Text interface, not a method.
  const int timeout = budget.next_timeout_ms();
  if (!bus || timeout <= 0) return std::nullopt;
  GVariantPtr caret_reply(g_dbus_connection_call_sync(
      bus, object.bus_name.c_str(), object.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kTextInterface, "CaretOffset"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr, nullptr));
  if (!caret_reply) return std::nullopt;
  GVariantPtr caret_value;
  {
    GVariant* inner = nullptr;
    g_variant_get(caret_reply.get(), "(v)", &inner);
    caret_value.reset(inner);
  }
  if (!caret_value || !g_variant_is_of_type(caret_value.get(), G_VARIANT_TYPE_INT32)) {
    return std::nullopt;
  }
  const gint32 caret = g_variant_get_int32(caret_value.get());
  // A selection that is still there means the paste has not replaced it (yet).
  auto count_reply = call_text(bus, object, "GetNSelections", nullptr, "(i)", budget);
  if (!count_reply) return std::nullopt;
  gint32 count = 0;
  g_variant_get(count_reply.get(), "(i)", &count);
  for (gint32 index = 0; index < count && index < kMaxSelections; ++index) {
    auto range = call_text(bus, object, "GetSelection", g_variant_new("(i)", index), "(ii)", budget);
    if (!range) return std::nullopt;
    gint32 start = 0;
    gint32 end = 0;
    g_variant_get(range.get(), "(ii)", &start, &end);
    if (start != end) return false;
  }
  const std::string wanted = without_carriage_returns(sanitize_utf8(pasted));
  // The stretch before the caret is as many offsets long as the paste has bytes: no toolkit
  // counts more offsets than bytes (GTK counts characters, Qt UTF-16 units, some office suites
  // bytes), so it holds the whole paste, and the comparison looks at its end.
  const auto length = static_cast<gint32>(std::min<std::size_t>(wanted.size(), G_MAXINT32 / 2));
  if (caret < 0) return false;
  const gint32 from = caret > length ? caret - length : 0;
  auto text = call_text(bus, object, "GetText", g_variant_new("(ii)", from, caret), "(s)", budget);
  if (!text) return std::nullopt;
  const gchar* piece = nullptr;
  g_variant_get(text.get(), "(&s)", &piece);
  const std::string before_caret = without_carriage_returns(piece ? piece : "");
  return before_caret.size() >= wanted.size() &&
         before_caret.compare(before_caret.size() - wanted.size(), wanted.size(), wanted) == 0;
}

}  // namespace tessivo::atspi
