#include "desktop/linux/gtk_selections.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "common/text.h"
#include "framework/main_thread.h"

namespace tessivo::linux_desktop {
namespace {

GtkClipboard* clipboard_of(Selection which) {
  return gtk_clipboard_get(which == Selection::Clipboard ? GDK_SELECTION_CLIPBOARD
                                                         : GDK_SELECTION_PRIMARY);
}

std::string no_text_description(Selection which) {
  return which == Selection::Clipboard ? "剪贴板里没有文字。" : "当前没有选中的文字。";
}

// What a text read delivers: the text, or nothing when the owner offered no text.
using TextAnswer = std::optional<std::string>;

using ReplyHolder = std::shared_ptr<framework::Handoff<Result<TextAnswer>>>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<ReplyHolder> reply(static_cast<ReplyHolder*>(data));
  (*reply)->set(text ? TextAnswer(text) : TextAnswer());
}

// UTF8_STRING is asked for first because GTK's text request takes an empty text for no text at
// all, and an empty text is something the user may have copied. Owners that offer only older
// text types are then asked through GTK's text request, which converts them.
void on_utf8(GtkClipboard* clipboard, GtkSelectionData* data, gpointer holder) {
  const GdkAtom utf8 = gdk_atom_intern_static_string("UTF8_STRING");
  const gint length = gtk_selection_data_get_length(data);
  if (length >= 0 && gtk_selection_data_get_data_type(data) == utf8) {
    std::unique_ptr<ReplyHolder> reply(static_cast<ReplyHolder*>(holder));
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    (*reply)->set(TextAnswer(sanitize_utf8(std::string_view(bytes ? bytes : "", length))));
    return;
  }
  gtk_clipboard_request_text(clipboard, on_text, holder);
}

// What Tessivo offers on a selection. Each CLIPBOARD write has its own number, and the moment of
// the last fetch of the current one is kept, so that a paste can wait for the program that
// reads it rather than guess how long it takes.
struct Owned {
  std::string text;
  Selection which;
  std::uint64_t generation;
};
std::atomic<std::uint64_t> g_clipboard_generation{0};
std::atomic<std::uint64_t> g_fetched_generation{0};
std::atomic<std::int64_t> g_fetched_at{0};  // steady clock, nanoseconds

void serve_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer owned) {
  const auto* offer = static_cast<const Owned*>(owned);
  gtk_selection_data_set_text(data, offer->text.data(), static_cast<gint>(offer->text.size()));
  if (offer->which == Selection::Clipboard) {
    g_fetched_at = std::chrono::steady_clock::now().time_since_epoch().count();
    g_fetched_generation = offer->generation;
  }
}

void drop_text(GtkClipboard*, gpointer owned) { delete static_cast<Owned*>(owned); }

std::string timeout_description() { return "剪贴板在 2 秒内没有应答。"; }

// Main thread. The text is kept by GTK and served from the main loop for as long as Tessivo
// owns the selection.
Status write_on_main(Selection which, std::string text) {
  if (!gdk_display_get_default()) return make_error("没有可用的图形显示。");
  GtkClipboard* clipboard = clipboard_of(which);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* owned = new Owned{std::move(text), which,
                          which == Selection::Clipboard ? ++g_clipboard_generation : 0};
  const gboolean taken =
      gtk_clipboard_set_with_data(clipboard, targets, count, serve_text, drop_text, owned);
  gtk_target_table_free(targets, count);
  if (!taken) {
    delete owned;
    return make_error("无法取得剪贴板的所有权。");
  }
  // Lets a clipboard manager take the text over when Tessivo ends (see store_for_exit).
  if (which == Selection::Clipboard) gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

}  // namespace

Status GtkSelections::open() {
  auto has_display = framework::call_on_main(
      []() -> Result<bool> { return gdk_display_get_default() != nullptr; }, kDeadline,
      timeout_description());
  if (!has_display) return std::move(has_display).take_error();
  if (!has_display.value()) return make_error("没有可用的图形显示。");
  return {};
}

Result<std::string> GtkSelections::read_text(Selection which) {
  if (framework::on_main_thread()) {
    return make_error("剪贴板不能在主线程上等待读取。");
  }
  auto answer = framework::await_on_main<Result<TextAnswer>>(
      [which](std::shared_ptr<framework::Handoff<Result<TextAnswer>>> reply) {
        if (!gdk_display_get_default()) {
          reply->set(TextAnswer());
          return;
        }
        // The asynchronous request lets the main loop go on serving the selections that
        // Tessivo owns (another program may be reading one right now) while the owner answers.
        gtk_clipboard_request_contents(clipboard_of(which),
                                       gdk_atom_intern_static_string("UTF8_STRING"), on_utf8,
                                       new ReplyHolder(std::move(reply)));
      },
      kDeadline, timeout_description());
  if (!answer) return std::move(answer).take_error();
  if (!answer.value()) return make_error(no_text_description(which));
  return std::move(*answer.value());
}

Status GtkSelections::write_text(Selection which, std::string_view text) {
  return framework::call_on_main(
      [which, text = std::string(text)] { return write_on_main(which, text); }, kDeadline,
      timeout_description());
}

bool GtkSelections::wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                             std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  const std::uint64_t generation = g_clipboard_generation;
  while (true) {
    if (g_fetched_generation == generation &&
        g_fetched_at >= since.time_since_epoch().count()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void GtkSelections::store_for_exit() {
  if (!gdk_display_get_default()) return;
  gtk_clipboard_store(clipboard_of(Selection::Clipboard));
}

}  // namespace tessivo::linux_desktop
