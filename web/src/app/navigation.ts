// Navigation items and which of them show and open.
import { tr } from "../i18n/language";

export type PageId = "remotes" | "mapping" | "phone" | "voice" | "settings";

export interface NavItem {
  id: PageId;
  label: string;
  disabled: boolean;
}

export function nav_items(opts: { hasRemote: boolean; phoneEnabled: boolean; page: PageId }): NavItem[] {
  const items: NavItem[] = [
    { id: "remotes", label: tr("我的遥控器", "My Remotes"), disabled: false },
    { id: "mapping", label: tr("按键映射", "Key Mapping"), disabled: !opts.hasRemote },
  ];
  if (opts.phoneEnabled || opts.page === "phone") {
    items.push({ id: "phone", label: tr("微信扫码遥控", "Phone QR Remote"), disabled: false });
  }
  items.push({ id: "voice", label: tr("语音设置", "Voice"), disabled: !opts.hasRemote });
  items.push({ id: "settings", label: tr("通用设置", "Settings"), disabled: false });
  return items;
}

// Without a remote the mapping and voice pages have nothing to show: the remotes page opens instead.
export function page_for_request(page: PageId, hasRemote: boolean): PageId {
  return !hasRemote && (page === "mapping" || page === "voice") ? "remotes" : page;
}

export function page_header(page: PageId): { title: string; subtitle: string } {
  switch (page) {
    case "remotes":
      return {
        title: tr("我的遥控器", "My Remotes"),
        subtitle: tr(
          "添加、切换和管理遥控器；同类型接收器插上即可自动识别。",
          "Add, switch, and manage remotes; matching receivers are recognized automatically when plugged in.",
        ),
      };
    case "mapping":
      return {
        title: tr("按键映射", "Key Mapping"),
        subtitle: tr(
          "点图上的按键或引线设置功能；可按前台应用创建专属覆盖层，未重定义的按键自动继承全局默认。",
          "Click a button or label on the photo to bind actions; create per-app layers while unbound keys inherit defaults.",
        ),
      };
    case "phone":
      return {
        title: tr("微信扫码遥控", "Phone QR Remote"),
        subtitle: tr(
          "先用微信扫码打开「Quobble」小程序，再在小程序内扫码配对，把手机变成电脑的触控板、体感飞鼠和快捷按键面板。",
          'Scan with WeChat to open the "Quobble" Mini-Program, then pair inside it to turn your phone into a touchpad, air mouse, and shortcut panel.',
        ),
      };
    case "voice":
      return {
        title: tr("语音设置", "Voice Settings"),
        subtitle: tr(
          "选择麦克风来源，并把你语音软件正在用的快捷键录进来，两边设成一致即可。",
          "Pick your microphone source and record the trigger shortcut used by your speech input app so both match.",
        ),
      };
    case "settings":
      return {
        title: tr("通用设置", "General Settings"),
        subtitle: tr(
          "管理本机权限与组件、软件更新、配置备份、登录启动与诊断信息。",
          "Manage language, system permissions & components, updates, backups, launch at login, and diagnostics.",
        ),
      };
  }
}
