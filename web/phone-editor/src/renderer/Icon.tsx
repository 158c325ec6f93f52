// One icon of the set, drawn as a mask so that it takes the colour of the text around it.
import { iconMaskUrl } from "./icons";

export function Icon({ name, size = 22 }: { name: string; size?: number }) {
  const url = `url("${iconMaskUrl(name)}")`;
  return (
    <span
      class="mr-icon"
      data-icon={name}
      style={{ width: `${size}px`, height: `${size}px`, maskImage: url, WebkitMaskImage: url, background: "currentColor", display: "inline-block" }}
    />
  );
}
