/*
 * Holds the fixed catalog of common actions as two constant tables of target and display-name
 * pairs, and offers them as one list in catalog order or as a lookup from target to display name.
 * Both views walk the main table first and the Windows table second, so a caller sees the same
 * order either way.
 */
#include "catalog/action_catalogs.hpp"

#include <algorithm>

namespace zx {

const std::array<CommonAction, 54> kCommonActionsMain = {{
    {"copy", "复制"},
    {"paste", "粘贴"},
    {"cut", "剪切"},
    {"undo", "撤销"},
    {"select_all", "全选"},
    {"find", "页面内查找"},
    {"save", "保存"},
    {"switch_app", "切换应用"},
    {"app_switcher", "显示所有应用并选择"},
    {"overview", "展示所有窗口"},
    {"screenshot", "截图"},
    {"next_tab", "下个标签页"},
    {"previous_app", "反向切换应用"},
    {"previous_tab", "上个标签页"},
    {"next_window", "应用下一窗口"},
    {"previous_window", "应用上一窗口"},
    {"dock", "聚焦 Dock"},
    {"system_search", "打开系统搜索"},
    {"system_settings", "打开系统设置"},
    {"show_desktop", "显示桌面"},
    {"scroll_up", "向上滚动"},
    {"scroll_down", "向下滚动"},
    {"page_up", "向上翻页"},
    {"page_down", "向下翻页"},
    {"volume_up", "音量 +"},
    {"volume_down", "音量 \u2212"},  // minus sign, not a hyphen
    {"mute", "静音"},
    {"play_pause", "播放 / 暂停"},
    {"previous_track", "上一首"},
    {"next_track", "下一首"},
    {"lock_screen", "锁屏"},
    {"fullscreen", "全屏"},
    {"hide_current_app", "隐藏当前应用"},
    {"app_overview", "展示当前应用窗口"},
    {"space_left", "切换到左侧桌面"},
    {"space_right", "切换到右侧桌面"},
    {"menu_bar", "聚焦菜单栏"},
    {"status_menu", "聚焦状态菜单"},
    {"toggle_dock", "显示 / 隐藏 Dock"},
    {"previous_input", "切换到上一输入法"},
    {"next_input", "切换到下一输入法"},
    {"finder_search", "在 Finder 中搜索"},
    {"focus_next_window", "聚焦下一个活跃窗口"},
    {"focus_toolbar", "聚焦窗口工具栏"},
    {"focus_floating", "聚焦浮动窗口"},
    {"screenshot_region", "区域截图"},
    {"screenshot_full", "全屏截图"},
    {"screenshot_region_clipboard", "区域截图到剪贴板"},
    {"screenshot_full_clipboard", "全屏截图到剪贴板"},
    {"file_explorer", "打开文件资源管理器"},
    {"clipboard_history", "剪贴板历史"},
    {"win_input_switch", "切换输入法"},
    {"win_desktop_left", "切换到左侧虚拟桌面"},
    {"win_desktop_right", "切换到右侧虚拟桌面"},
}};

const std::array<CommonAction, 4> kCommonActionsWindows = {{
    {"snap_left", "窗口靠左分屏"},
    {"snap_right", "窗口靠右分屏"},
    {"maximize_window", "最大化当前窗口"},
    {"task_manager", "打开任务管理器"},
}};

std::vector<CommonAction> common_actions_catalog() {
  std::vector<CommonAction> all;
  // kCommonActionCount is 58, the 54 main entries plus the 4 Windows ones, so the two inserts
  // below fit without growing the vector.
  all.reserve(kCommonActionCount);
  all.insert(all.end(), kCommonActionsMain.begin(), kCommonActionsMain.end());
  all.insert(all.end(), kCommonActionsWindows.begin(), kCommonActionsWindows.end());
  return all;
}

std::optional<std::string_view> common_action_name(std::string_view target) {
  // Walks the main table before the Windows table, so a target is found in catalog order.
  for (const auto* table : {kCommonActionsMain.data(), kCommonActionsWindows.data()}) {
    // Initializer lists lose the array sizes, so each table's length is recovered by comparing its
    // data pointer with the main table's.
    const std::size_t n =
        table == kCommonActionsMain.data() ? kCommonActionsMain.size() : kCommonActionsWindows.size();
    const auto* end = table + n;
    // The comparison is byte-exact: "Copy" does not match "copy", and the first matching entry
    // wins.
    const auto* it = std::find_if(table, end, [&](const CommonAction& e) { return e.target == target; });
    if (it != end) return it->name;
  }
  // Reached for any target in neither table, the empty target included.
  return std::nullopt;
}

// Exists only as the yes-or-no form of the name lookup, so both give the same answer for every
// target.
bool is_common_action_target(std::string_view target) {
  return common_action_name(target).has_value();
}

}  // namespace zx
