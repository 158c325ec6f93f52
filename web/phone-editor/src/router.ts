// Hash routing with the two pages of the editor. The address after "#" is a page path and an optional query:
// "#/pages/editor/editor?key=custom_1".

export const CONFIGS_PAGE = "/pages/configs/configs";
export const EDITOR_PAGE = "/pages/editor/editor";

export type Route = { page: "configs" } | { page: "editor"; key: string };

export function parseRoute(hash: string): Route {
  const raw = hash.startsWith("#") ? hash.slice(1) : hash;
  const at = raw.indexOf("?");
  const path = at >= 0 ? raw.slice(0, at) : raw;
  const query = new URLSearchParams(at >= 0 ? raw.slice(at + 1) : "");
  if (path === EDITOR_PAGE) return { page: "editor", key: query.get("key") ?? "" };
  // Anything else, the empty address included, is the panel list.
  return { page: "configs" };
}

export function routeHash(route: Route): string {
  if (route.page === "editor") return `#${EDITOR_PAGE}?key=${encodeURIComponent(route.key)}`;
  return `#${CONFIGS_PAGE}`;
}

export function navigate(route: Route, location: Location = window.location): void {
  location.hash = routeHash(route);
}

/** Calls `listener` with the current route now and after every change of the address's fragment. */
export function watchRoute(listener: (route: Route) => void, target: Window = window): () => void {
  const fire = () => listener(parseRoute(target.location.hash));
  target.addEventListener("hashchange", fire);
  fire();
  return () => target.removeEventListener("hashchange", fire);
}
