#include "desktop/x11/gtk_selections.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib names a type of its own Status, which is not Tessivo's.
#undef Status

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/text.h"
#include "framework/main_thread.h"

namespace tessivo::x11 {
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

// What Tessivo offers on a selection: one text, or the forms of a clipboard saved earlier. Each
// CLIPBOARD write has its own number, and the moment of the last fetch of the current one is
// kept, so that a paste can wait for the program that reads it rather than guess how long it
// takes.
struct Offer {
  Selection which;
  std::uint64_t generation;
  bool transient = false;
  std::string text;
  std::vector<ClipboardItem> items;  // a saved clipboard; the text is unused then
};
std::atomic<std::uint64_t> g_clipboard_generation{0};
std::atomic<std::uint64_t> g_fetched_generation{0};
std::atomic<std::int64_t> g_fetched_at{0};  // steady clock, nanoseconds
// The CLIPBOARD write Tessivo still owns (0: none), and how often another program took the
// CLIPBOARD. Both change on the main thread only.
std::atomic<std::uint64_t> g_owned_generation{0};
std::atomic<std::uint64_t> g_foreign_changes{0};

constexpr guint kTextInfo = 0;
constexpr guint kHintInfo = 1;

// When another program takes the CLIPBOARD, the X server tells the old owner first, and GTK has
// run the offer's clear callback by the time the change itself arrives here. So a change while
// Tessivo still owns a write is Tessivo's own, and any other is someone else's.
void on_owner_change(GtkClipboard*, GdkEvent*, gpointer) {
  if (g_owned_generation == 0) ++g_foreign_changes;
}

// Main thread. The changes are counted from the first use of the clipboard on.
void watch_clipboard() {
  static bool watching = false;
  if (watching || !gdk_display_get_default()) return;
  watching = true;
  g_signal_connect(clipboard_of(Selection::Clipboard), "owner-change", G_CALLBACK(on_owner_change),
                   nullptr);
}

void serve_text(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owned) {
  const auto* offer = static_cast<const Offer*>(owned);
  if (info == kHintInfo) {
    const std::string_view hint = kManagerHintData;
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(hint.data()),
                           static_cast<gint>(hint.size()));
    // A clipboard manager asking whether to keep the text has not pasted it.
    return;
  }
  gtk_selection_data_set_text(data, offer->text.data(), static_cast<gint>(offer->text.size()));
  if (offer->which == Selection::Clipboard) {
    g_fetched_at = std::chrono::steady_clock::now().time_since_epoch().count();
    g_fetched_generation = offer->generation;
  }
}

void serve_saved(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owned) {
  const auto* offer = static_cast<const Offer*>(owned);
  if (info >= offer->items.size()) return;
  const ClipboardItem& item = offer->items[info];
  gtk_selection_data_set(data, gdk_atom_intern(item.type.c_str(), FALSE), item.format,
                         reinterpret_cast<const guchar*>(item.data.data()),
                         static_cast<gint>(item.data.size()));
}

void drop_offer(GtkClipboard*, gpointer owned) {
  auto* offer = static_cast<Offer*>(owned);
  if (offer->which == Selection::Clipboard) {
    std::uint64_t expected = offer->generation;
    g_owned_generation.compare_exchange_strong(expected, 0);
  }
  delete offer;
}

std::string timeout_description() { return "剪贴板在 2 秒内没有应答。"; }

// Main thread. Takes the selection with `offer`, served from the main loop for as long as
// Tessivo owns it; a clipboard manager may take over lasting content when Tessivo ends (see
// store_for_exit).
Status own_selection(GtkClipboard* clipboard, std::vector<GtkTargetEntry> targets,
                     GtkClipboardGetFunc serve, std::unique_ptr<Offer> offer) {
  const Selection which = offer->which;
  const std::uint64_t generation = offer->generation;
  const bool lasting = !offer->transient;
  Offer* raw = offer.release();
  if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()),
                                   serve, drop_offer, raw)) {
    delete raw;
    return make_error("无法取得剪贴板的所有权。");
  }
  if (which == Selection::Clipboard) {
    g_owned_generation = generation;
    if (lasting) gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  }
  return {};
}

// Main thread.
Status write_on_main(Selection which, std::string text, bool transient) {
  if (!gdk_display_get_default()) return make_error("没有可用的图形显示。");
  watch_clipboard();
  GtkClipboard* clipboard = clipboard_of(which);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kTextInfo);
  if (transient) {
    gtk_target_list_add(list, gdk_atom_intern_static_string(kManagerHintTarget), 0, kHintInfo);
  }
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  std::vector<GtkTargetEntry> targets(table, table + count);
  auto offer = std::make_unique<Offer>(Offer{
      which, which == Selection::Clipboard ? ++g_clipboard_generation : 0, transient,
      std::move(text), {}});
  Status owned = own_selection(clipboard, std::move(targets), serve_text, std::move(offer));
  gtk_target_table_free(table, count);
  return owned;
}

// --- saving the whole clipboard ---------------------------------------------------------------

using SaveReply = std::shared_ptr<framework::Handoff<Result<SavedClipboard>>>;

// One save, carried from one answer of the owner to the next on the main thread. The worker that
// waits for it only reads the two flags.
struct SaveJob {
  SaveReply reply = std::make_shared<framework::Handoff<Result<SavedClipboard>>>();
  std::vector<GdkAtom> targets;
  std::size_t next = 0;
  std::size_t bytes = 0;
  SavedClipboard saved;
  std::atomic<bool> targets_known{false};
  std::atomic<bool> abandoned{false};
};
using SaveJobPtr = std::shared_ptr<SaveJob>;

std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string copy = name ? name : "";
  g_free(name);
  return copy;
}

bool holds_content(GdkAtom target) { return !is_meta_clipboard_target(atom_name(target)); }

void save_next(GtkClipboard* clipboard, const SaveJobPtr& job);

void on_saved_item(GtkClipboard* clipboard, GtkSelectionData* data, gpointer holder) {
  std::unique_ptr<SaveJobPtr> owned(static_cast<SaveJobPtr*>(holder));
  SaveJobPtr job = *owned;
  if (job->abandoned) return;
  // An owner that lists a target and then refuses it could not have pasted it either.
  const gint length = gtk_selection_data_get_length(data);
  if (length >= 0) {
    job->bytes += static_cast<std::size_t>(length);
    if (job->bytes > kMaxSavedClipboardBytes) {
      job->reply->set(make_error(clipboard_too_large_text()));
      return;
    }
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    job->saved.items.push_back(ClipboardItem{
        atom_name(job->targets[job->next]), atom_name(gtk_selection_data_get_data_type(data)),
        gtk_selection_data_get_format(data),
        std::string(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0)});
  }
  ++job->next;
  save_next(clipboard, job);
}

// One target at a time, each asked once the previous one has come: the main loop goes on
// serving meanwhile, and an owner is never asked for many large conversions at once.
void save_next(GtkClipboard* clipboard, const SaveJobPtr& job) {
  while (job->next < job->targets.size() && !holds_content(job->targets[job->next])) ++job->next;
  if (job->next == job->targets.size()) {
    job->reply->set(std::move(job->saved));
    return;
  }
  gtk_clipboard_request_contents(clipboard, job->targets[job->next], on_saved_item,
                                 new SaveJobPtr(job));
}

void on_saved_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer holder) {
  std::unique_ptr<SaveJobPtr> owned(static_cast<SaveJobPtr*>(holder));
  SaveJobPtr job = *owned;
  if (job->abandoned) return;
  // An owner that does not say what it offers offers nothing that could be read back.
  if (!atoms || count <= 0) {
    job->reply->set(SavedClipboard{});
    return;
  }
  job->targets.assign(atoms, atoms + count);
  job->saved.known = true;
  job->targets_known = true;
  save_next(clipboard, job);
}

// Main thread: whether any program owns the CLIPBOARD. GTK's own question answers only for
// Tessivo's windows, so the X server is asked.
bool clipboard_has_owner() {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return true;
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                            gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD")) != None;
}

// Main thread.
Status put_back_on_main(const SavedClipboard& saved, ClipboardMark since) {
  if (!gdk_display_get_default()) return make_error("没有可用的图形显示。");
  watch_clipboard();
  // The user copied something meanwhile: theirs stays.
  if (g_foreign_changes != since) return {};
  if (!saved.known) return {};
  GtkClipboard* clipboard = clipboard_of(Selection::Clipboard);
  if (saved.items.empty()) {
    // The clipboard had no owner. Tessivo takes it for a moment and lets it go, which leaves it
    // without one again.
    if (Status owned = write_on_main(Selection::Clipboard, "", true); !owned) return owned;
    gtk_clipboard_clear(clipboard);
    return {};
  }
  auto offer = std::make_unique<Offer>(
      Offer{Selection::Clipboard, ++g_clipboard_generation, false, {}, saved.items});
  std::vector<GtkTargetEntry> targets;
  for (std::size_t i = 0; i < offer->items.size(); ++i) {
    targets.push_back(GtkTargetEntry{const_cast<gchar*>(offer->items[i].target.c_str()), 0,
                                     static_cast<guint>(i)});
  }
  return own_selection(clipboard, std::move(targets), serve_saved, std::move(offer));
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

Status GtkSelections::write_text(Selection which, std::string_view text, bool transient) {
  return framework::call_on_main(
      [which, text = std::string(text), transient] { return write_on_main(which, text, transient); },
      kDeadline, timeout_description());
}

Result<SavedClipboard> GtkSelections::save_clipboard() {
  if (framework::on_main_thread()) {
    return make_error("剪贴板不能在主线程上等待读取。");
  }
  auto job = std::make_shared<SaveJob>();
  framework::post_to_main([job] {
    if (!gdk_display_get_default()) {
      job->reply->set(SavedClipboard{});
      return;
    }
    watch_clipboard();
    if (!clipboard_has_owner()) {
      job->reply->set(SavedClipboard{.known = true, .items = {}});
      return;
    }
    gtk_clipboard_request_targets(clipboard_of(Selection::Clipboard), on_saved_targets,
                                  new SaveJobPtr(job));
  });
  auto answer = job->reply->wait_for(kSaveClipboardDeadline);
  if (!answer) {
    job->abandoned = true;
    // An owner that never said what it offers has nothing that could be read back; one that did
    // and then took too long has content that would be lost.
    if (job->targets_known) return make_error(clipboard_too_slow_text());
    return SavedClipboard{};
  }
  return std::move(*answer);
}

Status GtkSelections::put_back_clipboard(const SavedClipboard& saved, ClipboardMark since) {
  return framework::call_on_main([saved, since] { return put_back_on_main(saved, since); },
                                 kDeadline, timeout_description());
}

ClipboardMark GtkSelections::clipboard_mark() { return g_foreign_changes; }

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

}  // namespace tessivo::x11
