#pragma once

#include <chrono>
#include <string_view>

#include "desktop/desktop.h"

namespace tessivo {

// Whether the rewrite may be pasted over the selection it came from: `before` is the focus
// when the selection was copied, `after` the focus once the answer is there. Called only after
// a copy that really happened (the selection marker was replaced), never for a terminal's
// selection.
//
// An editable element that kept the focus is replaced in place; read-only text, another element
// or another program gets the result window. Where the accessibility bus names the focused
// element on both sides, the elements themselves are compared. Where it names none on one side
// (a program that publishes nothing, or a browser that builds its tree only once asked), the
// desktop's own answer decides: the same top-level window of the same process held the focus
// before and after, and nothing the bus did report was read-only.
bool paste_back_in_place(const FocusedTarget& before, const FocusedTarget& after);

// How long a field that publishes its text is watched for the pasted text after Control+V.
inline constexpr std::chrono::milliseconds kReadBackDeadline{2000};

// Pastes `text` into the focused field through the clipboard: writes it as a transient entry,
// presses Control+V, and returns once there is evidence that the field took it, or once the
// wait for that evidence is over, so the caller may then give the user's clipboard back. The
// answer is whether the evidence came.
//
// Where the focused field publishes its text on the accessibility bus, the evidence is the
// field itself: the text before its caret becomes `text`, watched for up to
// `read_back_deadline`. A clipboard fetch does not count there, as a program other than the
// field (the desktop's bridge between X11 and Wayland clipboards) may fetch it while the field
// has not yet handled the key; giving the clipboard back then made a late paste insert the
// user's old text. Where the field publishes nothing, the evidence is a fetch of the rewrite
// after the key (no sooner than `after_paste`, no later than `fetch_deadline`): without it the
// paste reached nothing that takes text (read-only text in most programs ignores the key).
//
// A failed write is `write_error` followed by the desktop's description; a failed key press is
// the desktop's own text. The caller gives the clipboard back either way.
Result<bool> paste_through_clipboard(Desktop& desktop, std::string_view text,
                                     std::chrono::milliseconds after_paste,
                                     std::chrono::milliseconds fetch_deadline,
                                     std::string_view write_error,
                                     std::chrono::milliseconds read_back_deadline =
                                         kReadBackDeadline);

// The status sentence added when the paste went out but the target was not seen taking it.
inline constexpr const char* kPasteUnconfirmed =
    "无法确认优化结果已粘贴到原文处，请在结果窗口中查看。";

}  // namespace tessivo
