// The header above a panel being edited: cancel, the panel's title, save.

export interface ModeHeaderProps {
  title: string;
  landscape?: boolean;
  /** The platform's status bar height in pixels, when it gives one. */
  statusBarHeight?: number;
  t?: (key: string) => string;
  onCancel?: () => void;
  onSave?: () => void;
}

/** Room above the header: the status bar plus 12 px; at most 8 px lying down; 14 px without a status bar. */
export function headerTopPadding(statusBarHeight: number | undefined, landscape: boolean): number {
  const top = statusBarHeight === undefined || !Number.isFinite(statusBarHeight) ? 14 : Math.max(0, statusBarHeight) + 12;
  return landscape ? Math.min(top, 8) : top;
}

export function ModeHeader({ title, landscape = false, statusBarHeight, t = (k) => k, onCancel, onSave }: ModeHeaderProps) {
  return (
    <header class="mode-header mode-header-edit" style={{ paddingTop: `${headerTopPadding(statusBarHeight, landscape)}px` }}>
      <button type="button" class="mh-cancel" onClick={onCancel}>
        {t("common.cancel")}
      </button>
      <span class="mh-title">{title}</span>
      <button type="button" class="mh-save" onClick={onSave}>
        {t("editor.save")}
      </button>
    </header>
  );
}
