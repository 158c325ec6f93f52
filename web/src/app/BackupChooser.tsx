// The backup file chooser: a hidden file input that opens on every new request and imports the chosen
// file into the library.
import { useEffect, useRef } from "preact/hooks";
import type { RemoteLibrary } from "../bridge/types";
import { import_backup_file } from "../settings/backups";
import type { AppServices } from "./app_context";
import { HiddenFileInput } from "../components/file_input";

export function BackupChooser(props: { request: number; services: AppServices; onImported: (library: RemoteLibrary) => void }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.request > 0) input.current?.click();
  }, [props.request]);
  return (
    <HiddenFileInput
      inputRef={input}
      accept="application/json"
      data-backup-chooser
      onFile={(file) => void import_backup_file(props.services, file, props.onImported)}
    />
  );
}
