#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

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

}  // namespace tessivo::atspi
