#include "desktop/portal/trigger_syntax.h"

#include <gdk/gdk.h>

#include <array>
#include <utility>

#include "framework/accelerator.h"

namespace tessivo::portal {
namespace {

using framework::Accelerator;

struct ModifierNames {
  unsigned bit;
  const char* portal;
  const char* gnome;
};

// The order is the one both desktops print their own triggers in.
constexpr std::array kModifiers{
    ModifierNames{framework::kModControl, "CTRL", "<Control>"},
    ModifierNames{framework::kModAlt, "ALT", "<Alt>"},
    ModifierNames{framework::kModShift, "SHIFT", "<Shift>"},
    ModifierNames{framework::kModSuper, "LOGO", "<Super>"},
};

Result<std::pair<Accelerator, std::string>> parse(std::string_view accelerator) {
  // The desktop would bind what the X grab refuses (Control+C would then never reach an
  // editor), so both notations go through the grab's own rule.
  auto parsed = framework::parse_global_shortcut(accelerator);
  if (!parsed) return std::move(parsed).take_error();
  const char* name = gdk_keyval_name(static_cast<guint>(parsed.value().keysym));
  if (!name) return make_error("无法识别快捷键：" + std::string(accelerator));
  return std::pair{parsed.value(), std::string(name)};
}

}  // namespace

Result<std::string> portal_trigger_from_accelerator(std::string_view accelerator) {
  auto parsed = parse(accelerator);
  if (!parsed) return std::move(parsed).take_error();
  std::string trigger;
  for (const auto& modifier : kModifiers) {
    if (parsed.value().first.modifiers & modifier.bit) {
      trigger += modifier.portal;
      trigger += '+';
    }
  }
  return trigger + parsed.value().second;
}

Result<std::string> gnome_binding_from_accelerator(std::string_view accelerator) {
  auto parsed = parse(accelerator);
  if (!parsed) return std::move(parsed).take_error();
  std::string binding;
  for (const auto& modifier : kModifiers) {
    if (parsed.value().first.modifiers & modifier.bit) binding += modifier.gnome;
  }
  return binding + parsed.value().second;
}

}  // namespace tessivo::portal
