/*
 * Turns the program's arguments into a LaunchRequest that says what the launch should do. Options
 * answered with text alone, and usage errors, become Exit requests carrying the finished text; the
 * others only choose a kind and, for polishing, an action with its argument. Nothing is printed or
 * started here. The two-part form of `--polish-selection` is tested before the rule of one option
 * at a time, which would otherwise reject it.
 */
#include "services/command_line.h"

#include <array>

#include "storage/actions.h"

namespace tessivo {
namespace {

using framework::LaunchRequest;
using Kind = LaunchRequest::Kind;

constexpr int kUsageError = 2;

// One row of the help text. The parser never reads this table, so a new option needs a row here
// and a branch in read_command_line.
struct Option {
  std::string_view name;
  std::string_view summary;
};

constexpr std::array<Option, 9> kOptions{{
    {"--polish-selection", "优化当前所选文字，与按下快捷键相同"},
    {"  --action ID", "与 --polish-selection 同用：用动作 ID 处理所选文字"},
    {"--pick-action", "在鼠标旁列出动作，选一个处理当前所选文字"},
    {"--list-actions", "列出动作，每行一个：ID、制表符、名称"},
    {"--settings", "显示设置窗口"},
    {"--background", "在后台启动，不显示设置窗口（登录时启动使用）"},
    {"--quit", "退出正在运行的 Tessivo"},
    {"--version", "显示版本号"},
    {"--help", "显示本帮助"},
}};

std::string help_text() {
  std::string text =
      "用法：tessivo [选项]\n"
      "\n"
      "不带选项时启动 Tessivo 并显示设置窗口；Tessivo 已在运行时显示它的设置窗口。\n"
      "选项交给正在运行的 Tessivo 执行；它没有运行时先在后台启动。\n"
      "\n"
      "选项：\n";
  for (const auto& option : kOptions) {
    std::string line = "  " + std::string(option.name);
    // Pads the name to a 24-byte column: "  --polish-selection" is 20 bytes and gains four spaces.
    // A name over 22 bytes would be cut off.
    line.resize(24, ' ');
    text += line + std::string(option.summary) + "\n";
  }
  return text;
}

LaunchRequest usage_error(const std::string& problem) {
  LaunchRequest request;
  request.kind = Kind::Exit;
  request.exit_status = kUsageError;
  request.text = "tessivo：" + problem + "\n运行 tessivo --help 查看可用的选项。\n";
  return request;
}

LaunchRequest answer(std::string text) {
  LaunchRequest request;
  request.kind = Kind::Exit;
  request.text = std::move(text);
  return request;
}

}  // namespace

std::string action_lines(const ActionList& list) {
  std::string text;
  for (const ActionRecord& action : list.actions) {
    // A tab or line break in a name would break the one-line-per-action form scripts rely on.
    std::string name = action.name;
    for (char& c : name) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    text += action.id + "\t" + name + "\n";
  }
  return text;
}

LaunchRequest read_command_line(const framework::AppIdentity& identity,
                                const std::vector<std::string>& args) {
  // No arguments gives a default-constructed request.
  if (args.empty()) return {};
  // The one option that takes a companion: the action a polish runs.
  if (args.front() == "--polish-selection" && args.size() >= 2 &&
      (args[1] == "--action" || args[1].starts_with("--action="))) {
    std::string id;
    if (args[1] == "--action") {
      // Exactly three arguments fit this spelling, so a missing ID and a surplus argument both end
      // here.
      if (args.size() != 3) return usage_error("--action 后面需要一个动作 ID。");
      id = args[2];
    } else {
      if (args.size() != 2) return usage_error("一次只能使用一个选项。");
      // Keeps what follows the equals sign: "--action=fix" gives "fix".
      id = args[1].substr(std::string_view("--action=").size());
    }
    // Catches `--action=` and an empty quoted ID. Whether an action with this ID exists is not
    // checked here.
    if (id.empty()) return usage_error("--action 后面需要一个动作 ID。");
    LaunchRequest request;
    request.kind = Kind::Action;
    request.action = std::string(kPolishSelectionAction);
    request.argument = std::move(id);
    return request;
  }
  // Also rejects `--polish-selection` followed by anything but `--action`.
  if (args.size() > 1) return usage_error("一次只能使用一个选项。");
  const std::string& arg = args.front();
  if (arg == "--list-actions") return answer(action_lines(read_actions_file()));
  if (arg == "--help" || arg == "-h") return answer(help_text());
  if (arg == "--version") return answer(identity.product_name + " " + identity.version + "\n");

  LaunchRequest request;
  if (arg == "--settings") {
    request.kind = Kind::Show;
  } else if (arg == "--background") {
    request.kind = Kind::Background;
  } else if (arg == "--quit") {
    request.kind = Kind::Quit;
  } else if (arg == "--polish-selection") {
    request.kind = Kind::Action;
    request.action = std::string(kPolishSelectionAction);
  } else if (arg == "--pick-action") {
    request.kind = Kind::Action;
    // Same action as `--polish-selection`; only the argument tells the two apart.
    request.action = std::string(kPolishSelectionAction);
    request.argument = std::string(kPickActionArgument);
  } else if (arg.starts_with("-")) {
    return usage_error("无法识别的选项“" + arg + "”。");
  } else {
    return usage_error("不接受参数“" + arg + "”。");
  }
  return request;
}

}  // namespace tessivo
