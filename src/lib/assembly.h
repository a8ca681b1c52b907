#pragma once

#include "common/result.h"
#include "framework/app.h"

namespace tessivo {

// Puts the application together on `builder`, in the fixed order: the two managed-state
// records (and the desktop's), the result-window close rule, the start-up hook, the command
// table. The caller adds the embedded bundle and runs it.
void assemble(framework::Builder& builder);

// The start-up hook: makes the desktop integration, loads the settings file into
// PolishSettingsState, then registers the text service. The first failing step ends it.
Status start_up(framework::AppHandle& app);

}  // namespace tessivo
