/*
 * Checks three pieces of desktop logic with plain values: which modifiers go back down after a
 * simulated chord, the text of the clipboard marker, and what restore_clipboard writes. The first
 * two are called directly with fixed inputs, while the third runs against a Desktop that records
 * its writes in memory. Most tests walk a table of cases, and SCOPED_TRACE puts the row into any
 * failure message.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/x11/x_session.h"

namespace tessivo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// After a simulated chord only the modifiers a real keyboard still holds go back down; a key
// let go of meanwhile, or held only by simulated input, stays up, and a non-modifier (the
// shortcut's J) is never pressed again.
TEST(ModifiersToPressBack, OnlyModifiersStillPhysicallyHeld) {
  using x11::modifiers_to_press_back;
  using Codes = std::vector<unsigned char>;
  const std::set<unsigned char> modifiers{37, 50, 64};  // Control, Shift, Alt
  struct Case {
    const char* name;
    Codes held;
    std::set<unsigned char> down_now;
    Codes expected;
  };
  // A code is expected back only if it is in all three sets. In the first row 44 was held and is
  // still down but is no modifier, so just 64 remains; in the last row 64 is down now but was not
  // held at the start, so nothing is pressed.
  const Case cases[] = {
      {"Alt still held", {64, 44}, {64, 44}, {64}},
      {"Alt let go during the chord", {64, 44}, {44}, {}},
      {"nothing held by a real keyboard", {64, 50}, {}, {}},
      {"Shift kept, Alt let go", {50, 64}, {50}, {50}},
      {"pressed only after the chord began", {}, {64}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(modifiers_to_press_back(c.held, modifiers, c.down_now), c.expected);
  }
}

TEST(SelectionMarkerTest, CountsNanosecondsSinceTheEpoch) {
  struct Case {
    Clock::time_point at;
    std::string marker;
  };
  // 1700000000 s times 10^9 gives the 19 digits of the first marker, and the 42 ns must survive in
  // the last ones. A time before the epoch gives 0, so no minus sign gets into the marker.
  const Case cases[] = {
      {Clock::time_point(1700000000s), "__TESSIVO_SELECTION_MARKER_1700000000000000000__"},
      {Clock::time_point(1700000000s + 42ns), "__TESSIVO_SELECTION_MARKER_1700000000000000042__"},
      {Clock::time_point(0s), "__TESSIVO_SELECTION_MARKER_0__"},
      {Clock::time_point(-5s), "__TESSIVO_SELECTION_MARKER_0__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    EXPECT_EQ(make_selection_marker(c.at), c.marker);
  }
}

TEST(SelectionMarkerTest, NowHasOnlyDigitsBetweenPrefixAndSuffix) {
  const std::string prefix = "__TESSIVO_SELECTION_MARKER_";
  const std::string marker = make_selection_marker();
  // Stops here on a mismatch, because substr below throws when the marker is shorter than the
  // prefix.
  ASSERT_TRUE(marker.starts_with(prefix) && marker.ends_with("__"));
  const std::string digits = marker.substr(prefix.size(), marker.size() - prefix.size() - 2);
  // Nanosecond counts have had 19 digits since 10^18 was passed in 2001.
  EXPECT_EQ(digits.size(), 19u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

// Records clipboard writes; a write may be made to fail.
class RecordingDesktop : public Desktop {
 public:
  bool fail_writes = false;
  std::vector<std::string> writes;

  bool is_trusted() override { return true; }
  bool request_trust() override { return true; }
  Status open_accessibility_settings() override { return {}; }
  FocusedTarget focused_target() override { return {}; }
  Status open_clipboard() override { return {}; }
  Result<std::string> read_clipboard_text() override { return make_error("unused"); }
  Status write_clipboard_text(std::string_view text) override {
    // Recorded before the failure is decided, so a refused attempt still counts; the failing row
    // below expects exactly one, which rules out a retry.
    writes.emplace_back(text);
    if (fail_writes) return make_error("the clipboard refused");
    return {};
  }
  Result<std::string> read_primary_selection() override { return make_error("unused"); }
  Status simulate_command_key(std::string_view) override { return {}; }
  Status activate_window(std::uint64_t) override { return {}; }
};

TEST(RestoreClipboardTest, WritesBackOnlyWhatWasSaved) {
  struct Case {
    const char* name;
    std::optional<std::string> saved;
    bool fail_writes;
    std::vector<std::string> writes;
  };
  // An empty saved text is still something saved and is written back as one empty write, whereas
  // nullopt must leave the clipboard untouched.
  const Case cases[] = {
      {"nothing saved", std::nullopt, false, {}},
      {"empty text saved", std::string(), false, {""}},
      {"text saved", std::string(" user text\n"), false, {" user text\n"}},
      {"the write fails", std::string("user text"), true, {"user text"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDesktop desktop;
    desktop.fail_writes = c.fail_writes;
    restore_clipboard(desktop, c.saved);
    EXPECT_EQ(desktop.writes, c.writes);
  }
}

}  // namespace
}  // namespace tessivo
