#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Every name, limit and text that more than one place uses: the program and its command-line
// client, the configuration and the code, the two ways of asking for a rewrite. Spelled here only.
namespace tessivo::names {

// Window labels, as config/app.json declares them.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kResultWindow = "result";
inline constexpr std::string_view kProgressWindow = "progress";
inline constexpr std::string_view kPickerWindow = "picker";
// What the window commands and the result delivery answer when the configuration has no such
// window.
inline constexpr const char* kResultWindowMissing = "找不到优化结果窗口。";
inline constexpr const char* kProgressWindowMissing = "找不到Tessivo进度窗口。";

// The folder of Tessivo's own files under $XDG_CONFIG_HOME and $XDG_DATA_HOME: the settings, the
// actions and the history's switch in the one, the history in the other.
inline constexpr const char* kFilesFolder = "com.corvane.tessivo";

// The text service on the session bus, for the service and for tessivo-polish.
inline constexpr const char* kBusName = "com.corvane.tessivo";
inline constexpr const char* kObjectPath = "/com/corvane/tessivo";
inline constexpr const char* kInterfaceName = "com.corvane.tessivo.Services";
inline constexpr const char* kMethodName = "PolishText";
// The same rewrite with a named action's prompt, provider and model: (s id, s text) → s.
inline constexpr const char* kActionMethodName = "PolishTextWithAction";
// D-Bus error name of every failed PolishText call; its message is the error text alone.
inline constexpr const char* kErrorName = "com.corvane.tessivo.Error.Failed";

// The default action: what the settings file describes and the page's main shortcut runs.
inline constexpr std::string_view kDefaultActionId = "polish";
inline constexpr std::string_view kDefaultActionName = "优化";

}  // namespace tessivo::names

namespace tessivo::limits {

// Largest text accepted for a rewrite, in Unicode scalar values, whichever way it came.
inline constexpr std::uint64_t kMaxTextChars = 12000;
// A progress display stays up at least this long, so it never merely flickers.
inline constexpr std::chrono::milliseconds kMinimumProgressTime{700};
// The text service answers its caller by then at the latest, counted from when its rewrite
// begins.
inline constexpr std::chrono::milliseconds kTextServiceDeadline{100000};
// Rewrites run one at a time; this many more may wait for their turn, and any call beyond them
// is answered at once that Tessivo is busy.
inline constexpr std::size_t kMaxWaitingRewrites = 4;

// The longest fields of a settings record, in Unicode scalar values, for the page and the core
// alike (ui/src/limits.ts holds the same numbers, and a unit test compares the two). The core
// refuses a longer record from the page; within them a saved record always fits the settings
// file's size limit below, so what the page saves always loads at the next start.
inline constexpr std::size_t kMaxPromptChars = 20000;
inline constexpr std::size_t kMaxModelIdChars = 256;
inline constexpr std::size_t kMaxBaseUrlChars = 2048;
// The provider id and the protocol are names from the page's catalog.
inline constexpr std::size_t kMaxSettingsNameChars = 64;
// The largest settings file read at start-up.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

}  // namespace tessivo::limits
