#pragma once

#include <vector>

#include "framework/app.h"
#include "storage/history_store.h"

namespace tessivo {

// The commands of the settings page's "历史" view: the switch, the list, clearing, and
// deleting one entry. They work on the process's history (storage/run_history.h).
std::vector<framework::Command> history_commands();

// One entry as the page receives it. Texts that are not valid UTF-8 (a program may hand in
// anything) are made valid, as JSON must be.
framework::Json to_json(const HistoryEntry& entry);

}  // namespace tessivo
