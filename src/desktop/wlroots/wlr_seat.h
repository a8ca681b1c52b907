#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "desktop/desktop.h"

namespace tessivo::wayland_desktop {

// One advertised Wayland global.
struct WaylandGlobal {
  std::string interface;
  std::uint32_t version = 0;
};

// The selections of a seat as data-control sees them.
enum class SelectionKind { Clipboard, Primary };

// Everything a selection offered: each target (MIME type) with its bytes, in the owner's order.
struct SelectionContents {
  struct Target {
    std::string mime_type;
    std::string data;
  };
  std::vector<Target> targets;

  // The first text target's bytes, or none.
  const std::string* text() const;
};

// The MIME types a text is offered under, in order of preference.
const std::vector<std::string>& text_mime_types();

// A connection of our own to the compositor, with the seat's clipboard and primary selection
// through data-control (zwlr_data_control_manager_v1) and a virtual keyboard
// (zwp_virtual_keyboard_manager_v1) with our own keymap. Every Wayland object lives on one
// thread that this class starts: it keeps serving other programs that paste what we put on a
// selection, whatever the rest of the program does. The public calls may come from any thread;
// each waits for that thread with a deadline.
class WlrSeat {
 public:
  // Connects to $WAYLAND_DISPLAY; an error when there is none or the connection fails. The
  // globals are listed even when data-control or the virtual keyboard is missing.
  static Result<std::shared_ptr<WlrSeat>> connect();
  ~WlrSeat();
  WlrSeat(const WlrSeat&) = delete;
  WlrSeat& operator=(const WlrSeat&) = delete;

  const std::vector<WaylandGlobal>& globals() const;
  bool has_data_control() const;
  bool has_primary_selection() const;  // data-control version 2
  bool has_virtual_keyboard() const;

  // Every target of the selection, each read with a deadline and a size limit; a target that
  // cannot be read is left out. An error when the selection is empty.
  Result<SelectionContents> read(SelectionKind kind);
  // Only the text, which is cheaper than reading every target.
  Result<std::string> read_text(SelectionKind kind);
  // Offers `contents` as the selection, served from our thread until another program takes it.
  Status write(SelectionKind kind, SelectionContents contents);

  // The clipboard kept whole for a run: every target within the size cap and the deadline of
  // desktop.h (an error beyond either), known and empty when nothing is on the clipboard.
  Result<SavedClipboard> save_clipboard();
  // Offers the saved targets again, or clears the clipboard when none were saved, unless another
  // program changed the clipboard after `since`.
  Status put_back_clipboard(const SavedClipboard& saved, ClipboardMark since);
  // How often another program has changed the clipboard so far.
  ClipboardMark clipboard_mark() const;
  // Waits until another program has fetched the content of our last clipboard write at or
  // after `since`, or until `deadline` has passed; true when it was.
  bool wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                std::chrono::milliseconds deadline);

  // Presses and releases `keysym` (and Shift when the layout needs it) with the modifiers in
  // `modifiers` ("Control", "Mod1" …) explicitly down, whatever keys the user is holding.
  Status press(const std::vector<std::string>& modifiers, std::uint32_t keysym);

  struct State;

 private:
  explicit WlrSeat(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tessivo::wayland_desktop
