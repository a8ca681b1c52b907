#include "lib/startup_recovery.h"

#include <cstdio>
#include <ctime>

#include "storage/settings_backup.h"
#include "storage/settings_file.h"

namespace tessivo {

framework::StartupFailureOffer describe_startup_failure(framework::AppHandle&,
                                                        const std::string&) {
  framework::StartupFailureOffer offer;
  offer.close_label = "关闭";
  auto path = polish_settings_path();
  if (!path) return offer;
  // Only a file that by itself stops the start-up is offered for a backup; a failure elsewhere
  // must not cost the user settings that are sound. Loading it again, into a record of its own,
  // tells which it is.
  PolishSettingsState trial;
  if (load_polish_settings(trial)) return offer;

  offer.detail = "设置文件：" + path.value();
  offer.recover_label = "备份并重置设置";
  offer.recover = [file = path.value()]() -> Status {
    auto moved = set_aside_settings_file(file, std::time(nullptr));
    if (!moved) return std::move(moved).take_error();
    std::fprintf(stderr, "Tessivo设置文件已备份为：%s\n", moved.value().c_str());
    return {};
  };
  return offer;
}

}  // namespace tessivo
