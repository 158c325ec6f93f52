import { useEffect, useState } from "preact/hooks";
import { type Route, watchRoute } from "./router";

export interface AppProps {
  /** What each route shows; the pages register themselves here. */
  pages?: Partial<{ configs: () => preact.JSX.Element; editor: (key: string) => preact.JSX.Element }>;
}

export function App({ pages = {} }: AppProps) {
  const [route, setRoute] = useState<Route>({ page: "configs" });
  useEffect(() => watchRoute(setRoute), []);
  if (route.page === "editor") {
    return pages.editor ? pages.editor(route.key) : <main class="page page-editor" data-key={route.key} />;
  }
  return pages.configs ? pages.configs() : <main class="page page-configs" />;
}
