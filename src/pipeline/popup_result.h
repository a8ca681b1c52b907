#pragma once

#include <cstdint>
#include <string>

#include "common/guarded.h"

namespace tessivo {

// One rewrite shown in the result window, with its character counts.
struct PopupResult {
  std::string text;
  std::uint64_t inputChars = 0;
  std::uint64_t outputChars = 0;
  // Where the selection came from, for putting the rewrite back there on the user's word: the
  // top-level window (0 when unknown) and whether it is a terminal, which never takes a paste.
  // Kept on this side; the page learns only whether the offer stands.
  std::uint64_t sourceWindow = 0;
  bool sourceTerminal = false;
  // The text before the rewrite, so the window can mark what changed.
  std::string original;
  // Why the rewrite is shown here rather than pasted over the selection, when the paste was
  // meant to happen (a refused consent, a paste the target was not seen taking), with the step
  // that allows it where there is one; empty otherwise.
  std::string notice;

  bool operator==(const PopupResult&) const = default;

  bool can_replace_source() const { return sourceWindow != 0 && !sourceTerminal; }
};

// The latest result delivered to the result window.
struct ResultState : Guarded<PopupResult> {};

}  // namespace tessivo
