// The application launcher control: the desktop's launchable items, each with its icon or its first letter.
import { useEffect, useState } from "preact/hooks";
import { isObject } from "../panels/records";
import type { KeyValueStorage } from "../panels/store";
import type { AppIcons, IconClient } from "./app_icons";
import type { LauncherClient } from "./services";

export interface LaunchItem {
  id: string;
  name: string;
}

export function readItems(list: unknown): LaunchItem[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((a): a is Record<string, unknown> => isObject(a) && typeof a.id === "string" && a.id !== "")
    .map((a) => ({ id: a.id as string, name: typeof a.name === "string" ? a.name : (a.id as string) }));
}

export const CACHED_LAUNCHABLES_KEY = "cached_openables";

/** The launchable items the server listed last, as kept in the client storage. */
export function cachedLaunchables(storage: KeyValueStorage): LaunchItem[] {
  try {
    const raw = storage.getItem(CACHED_LAUNCHABLES_KEY);
    return raw ? readItems(JSON.parse(raw)) : [];
  } catch {
    return [];
  }
}

/** The letter shown in place of a missing icon. */
export function firstLetter(name: string): string {
  return [...name.trim()][0] ?? "?";
}

/** Asks the server for its launchable items and keeps them as the cached launchable items. */
export function refreshLaunchables(client: IconClient, storage: KeyValueStorage): Promise<LaunchItem[] | null> {
  if (!client.has("launch_app")) return Promise.resolve(null);
  return new Promise((resolve) => {
    client.request("list_apps", {}, {
      onSuccess: (message) => {
        const items = readItems(isObject(message.data) ? message.data.apps : undefined);
        try {
          storage.setItem(CACHED_LAUNCHABLES_KEY, JSON.stringify(items));
        } catch {
          // The list still shows for this run.
        }
        resolve(items);
      },
      onError: () => resolve(null),
    });
  });
}

export interface LauncherProps {
  client: LauncherClient | null;
  ready: boolean;
  storage: KeyValueStorage;
  icons: AppIcons;
  /** The control's own list of item ids, when it limits what is shown. */
  apps?: string[];
  t: (key: string) => string;
}

/** An item's icon: shown once known; asked for again when the item or the connection changes. */
export function useAppIcon(icons: AppIcons, client: IconClient | null, item: LaunchItem): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const answer = icons.iconFor(client, item);
    if (answer instanceof Promise) void answer.then((u) => live && setUrl(u));
    else setUrl(answer);
    return () => {
      live = false;
    };
  }, [icons, client, item.id, item.name]);
  return url;
}

function ItemFace({ item, icons, client }: { item: LaunchItem; icons: AppIcons; client: LauncherProps["client"] }) {
  const url = useAppIcon(icons, client, item);
  return (
    <div class="al-item" data-app={item.id}>
      {url ? <img class="al-icon" src={url} alt="" /> : <span class="al-letter">{firstLetter(item.name)}</span>}
      <span class="al-name">{item.name}</span>
    </div>
  );
}

export function AppLauncher({ client, ready, storage, icons, apps, t }: LauncherProps) {
  const [items, setItems] = useState<LaunchItem[]>(() => (ready ? readItems(client?.server?.apps) : []));
  useEffect(() => {
    if (!ready || !client) return;
    setItems(readItems(client.server?.apps));
    let live = true;
    void refreshLaunchables(client, storage).then((list) => live && list && setItems(list));
    return () => {
      live = false;
    };
  }, [client, ready]);
  const shown = apps ? items.filter((item) => apps.includes(item.id)) : items;
  if (shown.length === 0) {
    return ready ? (
      <div class="al-empty">
        <strong>{t("applaunch.emptyNoAppTitle")}</strong>
        <ol>
          <li>{t("applaunch.emptyStep1")}</li>
          <li>{t("applaunch.emptyStep2")}</li>
          <li>{t("applaunch.emptyStep3")}</li>
        </ol>
      </div>
    ) : (
      <div class="al-empty">
        <strong>{t("applaunch.emptyNoConnTitle")}</strong>
        <p>{t("applaunch.emptyNoConnDesc")}</p>
      </div>
    );
  }
  return (
    <div class="al-grid">
      {shown.map((item) => (
        <ItemFace key={item.id} item={item} icons={icons} client={client} />
      ))}
    </div>
  );
}
