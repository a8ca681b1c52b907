#include "shell/action_commands.h"

#include <string>
#include <utility>


namespace tessivo {
namespace {

using framework::AppHandle;
using framework::ArgSpec;
using framework::Json;
using framework::RunsOn;

// The bridge's own argument kinds are strings, flags and flat objects; the list is an array of
// objects, which the command's reader checks member by member.
ArgSpec action_list_argument() {
  return ArgSpec{"actions", [] { return std::string("列表"); },
                 [](const Json& value) { return value.is_array(); }};
}

Result<Json> sync_actions_command(AppHandle& app, const Json& args,
                                  const ActionsChanged& changed) {
  auto list = actions_from_json(args.at("actions"));
  if (!list) return make_error("参数无效：actions（" + list.error() + "）");
  const ActionList copy = list.value();
  if (Status synced = sync_actions(app.state<ActionsState>(), std::move(list).value()); !synced) {
    return std::move(synced).take_error();
  }
  if (changed) changed(app, copy);
  return Json(nullptr);
}

}  // namespace

std::vector<framework::Command> action_commands(ActionsChanged changed) {
  return {
      {"sync_actions", {action_list_argument()}, RunsOn::Main,
       [changed = std::move(changed)](AppHandle& app, const Json& args) {
         return sync_actions_command(app, args, changed);
       }},
  };
}

}  // namespace tessivo
