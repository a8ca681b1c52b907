#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "desktop/desktop.h"
#include "desktop/wlroots/clipboard_send_worker.h"
#include "desktop/wlroots/wlr_link.h"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace tessivo::wayland_desktop {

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

// What a read of an empty selection of this kind answers.
std::string no_text_description(SelectionKind kind);

// How long one target may take to arrive from its owner.
inline constexpr std::chrono::milliseconds kTargetDeadline{1000};

// The MIME types a text is offered under, in order of preference.
const std::vector<std::string>& text_mime_types();

// The seat's clipboard and primary selection through data-control (zwlr_data_control_manager_v1):
// what other programs offer, read target by target with a deadline and a size limit, and what
// we offer, served to readers by the send worker until another program takes the selection.
// Lives on the seat's Wayland thread; every call but foreign_changes() runs there.
class WlrClipboard {
 public:
  // Takes `manager` (bound at `version`, at most 2) over and opens its device for `seat`; the
  // current selections arrive with the connection's next roundtrip.
  WlrClipboard(WlrLink& link, ClipboardSendWorker& sends, zwlr_data_control_manager_v1* manager,
               std::uint32_t version, wl_seat* seat);
  ~WlrClipboard();
  WlrClipboard(const WlrClipboard&) = delete;
  WlrClipboard& operator=(const WlrClipboard&) = delete;

  bool available() const { return device_ != nullptr; }
  bool has_primary() const { return device_ != nullptr && version_ >= 2; }

  // Every target of the selection (only the first text one with `text_only`); a target that
  // cannot be read is left out. An error when the selection is empty.
  Result<SelectionContents> read(SelectionKind kind, bool text_only);
  // Offers `contents` as the selection.
  Status write(SelectionKind kind, const SelectionContents& contents);
  // The clipboard kept whole for a run: every target within the size cap and the deadline of
  // desktop.h (an error beyond either), known and empty when nothing is on the clipboard.
  Result<SavedClipboard> save();
  // Offers the saved targets again, or clears the clipboard when none were saved, unless another
  // program changed the clipboard after `since`.
  Status put_back(const SavedClipboard& saved, ClipboardMark since);
  // How often another program has changed the clipboard so far. Any thread.
  ClipboardMark foreign_changes() const { return foreign_changes_; }
  // Waits until another program has fetched the content of our last clipboard write at or
  // after `since`, or until `deadline` has passed; true when it was. Any thread.
  bool wait_for_fetch(std::chrono::steady_clock::time_point since,
                      std::chrono::milliseconds deadline) const;

  // The compositor's events, handed in by the listeners of the .cpp file.
  struct Events;

 private:
  // What we put on a selection, kept until another program takes the selection over.
  struct Source {
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> targets;
    // Which clipboard write this is (counted from 1); 0 for the primary selection.
    std::uint64_t clipboard_write = 0;
  };

  zwlr_data_control_offer_v1* offer_of(SelectionKind kind) const {
    return kind == SelectionKind::Clipboard ? clipboard_offer_ : primary_offer_;
  }
  std::optional<std::string> receive(zwlr_data_control_offer_v1* offer, const std::string& mime,
                                     std::size_t limit, bool* too_large = nullptr);
  void forget_offer(zwlr_data_control_offer_v1*& slot, zwlr_data_control_offer_v1* replacement);

  WlrLink& link_;
  ClipboardSendWorker& sends_;
  zwlr_data_control_manager_v1* manager_;
  std::uint32_t version_;
  zwlr_data_control_device_v1* device_ = nullptr;

  // Offers announced by the compositor, with the MIME types each one listed.
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
  zwlr_data_control_offer_v1* clipboard_offer_ = nullptr;
  zwlr_data_control_offer_v1* primary_offer_ = nullptr;
  std::map<zwlr_data_control_source_v1*, Source> sources_;
  zwlr_data_control_source_v1* own_[2] = {nullptr, nullptr};
  // How often another program changed the clipboard. When one does, the compositor cancels our
  // source before it announces the new selection, so an announcement while own_[0] is empty is
  // someone else's.
  std::atomic<std::uint64_t> foreign_changes_{0};
  // Our clipboard writes so far, and which one another program last fetched as content, when
  // (steady clock, nanoseconds): the sign that a paste reached its target.
  std::atomic<std::uint64_t> clipboard_writes_{0};
  std::atomic<std::uint64_t> fetched_write_{0};
  std::atomic<std::int64_t> fetched_at_{0};
};

}  // namespace tessivo::wayland_desktop
