// English names of the common actions, keyed by target; Chinese names come from the program's list.
import type { CommonAction } from "../bridge/types";
import { current_locale } from "./language";

const ENGLISH: Record<string, string> = {
  copy: "Copy",
  paste: "Paste",
  cut: "Cut",
  undo: "Undo",
  select_all: "Select All",
  find: "Find",
  save: "Save",
  switch_app: "Switch App",
  app_switcher: "Show App Switcher",
  overview: "Mission Control",
  screenshot: "Screenshot",
  next_tab: "Next Tab",
  previous_app: "Previous App",
  previous_tab: "Previous Tab",
  next_window: "Next Window",
  previous_window: "Previous Window",
  dock: "Show Dock",
  system_search: "System Search",
  system_settings: "Open System Settings",
  show_desktop: "Show Desktop",
  scroll_up: "Scroll Up",
  scroll_down: "Scroll Down",
  page_up: "Page Up",
  page_down: "Page Down",
  volume_up: "Volume Up",
  volume_down: "Volume Down",
  mute: "Mute",
  play_pause: "Play / Pause",
  previous_track: "Previous Track",
  next_track: "Next Track",
  lock_screen: "Lock Screen",
  fullscreen: "Toggle Full Screen",
  hide_current_app: "Hide Current App",
  app_overview: "App Windows",
  space_left: "Previous Desktop Space",
  space_right: "Next Desktop Space",
  menu_bar: "Focus Menu Bar",
  status_menu: "Focus Status Menus",
  toggle_dock: "Toggle Dock Hiding",
  previous_input: "Previous Input Source",
  next_input: "Next Input Source",
  finder_search: "Finder Search",
  focus_next_window: "Focus Next Window",
  focus_toolbar: "Focus Toolbar",
  focus_floating: "Focus Floating Window",
  screenshot_region: "Screenshot Selection",
  screenshot_full: "Screenshot Full Screen",
  screenshot_region_clipboard: "Copy Selection Screenshot",
  screenshot_full_clipboard: "Copy Full Screenshot",
  file_explorer: "Open File Browser",
  clipboard_history: "Clipboard History",
  win_input_switch: "Switch Input Method",
  win_desktop_left: "Previous Virtual Desktop",
  win_desktop_right: "Next Virtual Desktop",
  snap_left: "Snap Window Left",
  snap_right: "Snap Window Right",
  maximize_window: "Maximize Window",
  task_manager: "Task Manager",
};

export const COMMON_ACTION_TARGET_COUNT = Object.keys(ENGLISH).length;

export function common_action_name(target: string, actions: CommonAction[]): string {
  const zh = actions.find((a) => a.target === target)?.name ?? target;
  if (current_locale() !== "en") return zh;
  return Object.hasOwn(ENGLISH, target) ? ENGLISH[target]! : zh;
}
