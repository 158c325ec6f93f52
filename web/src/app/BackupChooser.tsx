// The backup file chooser: a hidden file input that opens on every new request and imports the chosen
// file into the library.
import { useEffect, useRef } from "preact/hooks";
import type { RemoteLibrary } from "../bridge/types";
import { import_backup_file } from "../settings/backups";
import type { AppServices } from "./app_context";

export function BackupChooser(props: { request: number; services: AppServices; onImported: (library: RemoteLibrary) => void }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.request > 0) input.current?.click();
  }, [props.request]);
  return (
    <input
      ref={input}
      type="file"
      accept="application/json"
      hidden
      data-backup-chooser
      onChange={(e) => {
        const target = e.currentTarget as HTMLInputElement;
        const file = target.files?.[0];
        target.value = "";
        if (file) void import_backup_file(props.services, file, props.onImported);
      }}
    />
  );
}
