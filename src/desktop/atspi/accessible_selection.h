#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "desktop/atspi/accessible_queries.h"

namespace tessivo::atspi {

// The text an accessible object reports as selected, through its Text interface: every
// selection it reports, in order, joined with line breaks. None when the object does not
// implement Text, reports no selection, or does not answer within the budget.
//
// Offsets are never applied to the text here: toolkits count them differently (GTK in
// characters, Qt in UTF-16 units, some office suites in bytes), so the object itself is asked
// for the text between its own offsets.
std::optional<std::string> accessible_selected_text(GDBusConnection* bus, const AccessibleRef& object,
                                                    const CallBudget& budget);

// Whether the object shows `pasted` as just pasted: the text right before its caret equals
// `pasted` (line ends compared without carriage returns) and no stretch of text is selected.
// None when the object does not implement Text or does not answer within the budget.
std::optional<bool> accessible_shows_paste(GDBusConnection* bus, const AccessibleRef& object,
                                           std::string_view pasted, const CallBudget& budget);

}  // namespace tessivo::atspi
