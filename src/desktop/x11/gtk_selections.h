#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.h"
#include "desktop/desktop.h"

namespace tessivo::x11 {

// Which X selection: CLIPBOARD (copy and paste) or PRIMARY (whatever is selected right now).
enum class Selection { Clipboard, Primary };

// Plain text on the X selections through GTK. GTK's clipboard objects belong to the main
// thread, and the owner of a selection serves other programs from its main loop; so calls from
// other threads are carried to the main thread and the caller waits there, with a deadline,
// while the main loop keeps running. Errors are the facility's own descriptions.
class GtkSelections {
 public:
  static constexpr std::chrono::milliseconds kDeadline{2000};

  // Succeeds when there is a display whose selections can be used.
  static Status open();
  // Not on the main thread: the answer comes asynchronously and the main thread must not wait.
  static Result<std::string> read_text(Selection which);
  // Replaces the selection's content with one text item; any thread. A transient text carries
  // the hint that clipboard managers honour to leave it out of their history, and is not
  // handed to one when Tessivo ends.
  static Status write_text(Selection which, std::string_view text, bool transient = false);

  // Every target the CLIPBOARD's owner offers, with its bytes, within the size cap and the
  // deadline of desktop.h; targets that only describe or act on the selection are left out.
  // Not on the main thread.
  static Result<SavedClipboard> save_clipboard();
  // Offers the saved targets as the CLIPBOARD, or leaves it without an owner when none were
  // saved, unless another program changed it after `since`. Any thread.
  static Status put_back_clipboard(const SavedClipboard& saved, ClipboardMark since);
  // How often another program has taken the CLIPBOARD so far, as far as the main loop has seen.
  static ClipboardMark clipboard_mark();
  // Waits until a program has fetched the text of the last CLIPBOARD write at or after `since`,
  // or until `deadline` has passed; true when it was fetched. Not on the main thread.
  static bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                       std::chrono::milliseconds deadline);
  // Hands what Tessivo holds on CLIPBOARD to a clipboard manager, so that it survives the
  // process. Main thread, when the application ends.
  static void store_for_exit();
};

}  // namespace tessivo::x11
