#include "cli/action_kinds_catalogue.hpp"

#include <optional>
#include <string_view>

#include "catalog/action_catalogs.hpp"
#include "cli/config_access.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

enum GestureSet { kAll, kTapOnly, kHoldOnly };

struct KindEntry {
  std::string_view kind;
  std::string_view name;
  GestureSet gestures;
  std::string_view note;  // empty: none
};

// The catalogue's own order ("mouse_move" after "nine_key"), not the model's.
constexpr KindEntry kKinds[] = {
    {"none", "无操作", kAll, ""},
    {"shortcut", "按键 / 组合键", kAll, ""},
    {"common", "常见操作", kAll, ""},
    {"hold", "按住 / 锁定修饰键", kAll, ""},
    {"toggle_app", "打开 / 收起 App", kAll, ""},
    {"file", "打开文件", kAll, ""},
    {"minimize_window", "收起当前窗口", kAll, ""},
    {"close_window", "关闭当前窗口", kAll, ""},
    {"quit_app", "退出当前应用", kAll, ""},
    {"voice", "语音输入", kTapOnly, ""},
    {"text", "输入文本", kAll, ""},
    {"grid", "九宫格面板", kAll, ""},
    {"nine_key", "九键输入", kAll, ""},
    {"mouse_move", "鼠标移动模式", kAll, ""},
    {"cheat_sheet", "键位速查浮层", kAll, ""},
    {"macro", "多步动作链", kAll, ""},
    {"cycle_profile", "循环切换方案", kAll, ""},
    {"ui_element", "界面控件动作", kAll, ""},
    {"app_menu", "应用菜单命令", kAll, ""},
    {"mouse", "鼠标按键", kTapOnly, ""},
    {"mac_shortcut", "运行快捷指令", kAll, "仅 macOS 支持"},
    {"repeat_single", "连发单击动作", kHoldOnly, "按住不放时连续重复当前单击动作，可与双击同时使用"},
    {"hold_single", "按住不放", kHoldOnly,
     "按下时按住单击设的按键、松手才松开，和按住真键盘一样；单击须为按键或组合键，不能同时设双击"},
};

constexpr int kMacroMaxSteps = 8;

nlohmann::json gestures(GestureSet set) {
  switch (set) {
    case kTapOnly:
      return {"tap"};
    case kHoldOnly:
      return {"hold"};
    case kAll:
      break;
  }
  return {"tap", "double", "hold"};
}

}  // namespace

nlohmann::json describe_action_kinds() {
  nlohmann::json kinds = nlohmann::json::array();
  for (const KindEntry& entry : kKinds) {
    nlohmann::json item = {
        {"kind", entry.kind}, {"name", entry.name}, {"gestures", gestures(entry.gestures)}};
    if (!entry.note.empty()) item["note"] = entry.note;
    if (entry.kind == "macro") item["max_steps"] = kMacroMaxSteps;
    kinds.push_back(std::move(item));
  }
  nlohmann::json catalogue = offline_answer();
  catalogue["kinds"] = std::move(kinds);
  nlohmann::json targets = nlohmann::json::array();
  for (const CommonAction& entry : common_actions_catalog()) {
    targets.push_back({{"target", entry.target}, {"name", entry.name}});
  }
  catalogue["common_targets"] = std::move(targets);
  nlohmann::json keys = nlohmann::json::array();
  for (std::string_view key : named_key_names()) keys.push_back(key);
  catalogue["keys"] = std::move(keys);
  nlohmann::json modifiers = nlohmann::json::array();
  for (std::string_view modifier : modifier_key_names()) modifiers.push_back(modifier);
  catalogue["modifiers"] = std::move(modifiers);
  catalogue["mouse_targets"] = {"left", "right", "middle"};
  catalogue["example"] = {{"kind", "shortcut"}, {"keys", {"cmd", "s"}}};
  return catalogue;
}

}  // namespace zx
