#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "desktop/desktop.h"
#include "desktop/wlroots/wlr_clipboard.h"

namespace tessivo::wayland_desktop {

// One advertised Wayland global.
struct WaylandGlobal {
  std::string interface;
  std::uint32_t version = 0;
};

// How long the seat's calls wait, given once at connect() so that tests can make them short.
struct SeatTimings {
  // How long one call waits for the Wayland thread before it gives up; a call still queued by
  // then is dropped, never done late.
  std::chrono::milliseconds call_deadline{2000};
  // How long after the keymap upload the first key waits (see WlrKeyboard).
  std::chrono::milliseconds keymap_settle{150};
};

// A connection of our own to the compositor, with the seat's clipboard and primary selection
// (WlrClipboard, served by a ClipboardSendWorker) and a virtual keyboard (WlrKeyboard). Every
// Wayland object lives on one thread that this class starts: it keeps serving other programs
// that paste what we put on a selection, whatever the rest of the program does. The public calls
// may come from any thread; each waits for that thread with the call deadline, and one that the
// deadline overtakes is abandoned: a key press or a clipboard write not yet under way by then
// never happens. Only putting the user's clipboard back still runs late, as it re-checks that
// nobody copied meanwhile.
class WlrSeat {
 public:
  // Connects to $WAYLAND_DISPLAY; an error when there is none or the connection fails. The
  // globals are listed even when data-control or the virtual keyboard is missing.
  static Result<std::shared_ptr<WlrSeat>> connect(SeatTimings timings = {});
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

  // The clipboard kept whole for a run (see WlrClipboard::save).
  Result<SavedClipboard> save_clipboard();
  // Offers the saved targets again, or clears the clipboard when none were saved, unless another
  // program changed the clipboard after `since`. Runs even when it waited past the deadline.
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
