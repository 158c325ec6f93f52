// Parts of the window that are not on its first screen (other pages, dialogs, editors) are separate script
// files, fetched the first time they are drawn: the first screen loads only what it shows. Until the file
// has arrived the part draws nothing; once loaded it is drawn at once every later time.
import { type ComponentType, h } from "preact";
import { useEffect, useState } from "preact/hooks";

export function lazy<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetch_part = () => {
    pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A later drawing tries again.
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  return function Lazy(props: P) {
    const [component, setComponent] = useState<ComponentType<P> | null>(() => loaded);
    useEffect(() => {
      if (component) return;
      let live = true;
      fetch_part().then(
        (c) => live && setComponent(() => c),
        (error: unknown) => console.error(error),
      );
      return () => {
        live = false;
      };
      // eslint-disable-next-line react-hooks/exhaustive-deps
    }, []);
    return component ? h(component, props) : null;
  };
}
