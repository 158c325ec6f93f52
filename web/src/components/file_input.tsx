// A hidden file input that a button opens through its ref: it hands over the first chosen file and then
// forgets the choice, so that choosing the same file again is seen again.
import type { Ref } from "preact";

type Props = { inputRef: Ref<HTMLInputElement>; accept: string; onFile: (file: File) => void } & {
  [marker: `data-${string}`]: boolean;
};

export function HiddenFileInput({ inputRef, accept, onFile, ...markers }: Props) {
  return (
    <input
      ref={inputRef}
      type="file"
      accept={accept}
      hidden
      {...markers}
      onChange={(e) => {
        const input = e.currentTarget as HTMLInputElement;
        const file = input.files?.[0];
        input.value = "";
        if (file) onFile(file);
      }}
    />
  );
}
