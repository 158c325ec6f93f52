// The records the pages read, as far as they read them. Result keys are the program's snake_case.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface RawAction {
  kind: string;
  keys?: string[];
  target?: string;
  application?: string;
  text?: string;
  cells?: unknown[];
  steps?: unknown[];
  enter?: boolean;
  spec?: unknown;
  [key: string]: unknown;
}

export interface Button {
  id: string;
  name: string;
  trigger: string;
  extra_triggers?: string[];
  action: RawAction;
  double_action: RawAction;
  long_action: RawAction;
  rect: [number, number, number, number];
  role?: string;
  raw_packet?: unknown;
}

export interface AppLayer {
  id: string;
  app_id: string;
  name: string;
  enabled: boolean;
  overrides: Record<string, Record<string, RawAction>>;
}

export interface Profile {
  id: string;
  name: string;
  vendor: number;
  product: number;
  image: string;
  version: number;
  buttons: Button[];
  app_layers: AppLayer[];
}

export interface Connection {
  transport: string;
  vendor: number;
  product: number;
  vendor_id_source?: string;
  units?: string[];
}

export interface VoiceConfig {
  mic_source: string;
  preset?: string;
  trigger_keys?: string[];
  trigger_mode?: string;
  record_mode?: string;
  gain_db?: number;
  auto_focus?: boolean;
  app_layers_enabled?: boolean;
  output_device?: string;
  [key: string]: unknown;
}

export interface Remote {
  id: string;
  name: string;
  connections: Connection[];
  voice_protocol: string | null;
  active_profile_id: string;
  voice: VoiceConfig;
  profiles: Profile[];
}

export interface RemoteLibrary {
  version: number;
  active: string;
  remotes: Remote[];
  settings: Record<string, unknown>;
}

export interface LibrarySnapshot {
  library: RemoteLibrary;
  revision: string | null;
}

export interface Readiness {
  state: string;
  code?: string;
  hint?: string;
}

export interface SourceStatus {
  source_id?: string;
  transport?: string;
  keys: Readiness;
  voice: Readiness;
  exclusive_keys?: boolean;
}

export interface DetectedDevice {
  id: string;
  name: string;
  transport: string;
  vendor: number;
  product: number;
  vendor_id_source?: string;
  voice_protocol: string | null;
  exclusive_ready: boolean;
  needs_takeover: boolean;
}

export interface PermissionStatus {
  accessibility_granted: boolean;
  input_monitoring_granted: boolean;
  virtual_mic_installed: boolean;
  driver_service_installed: boolean;
  platform: string;
}

export interface KeyTopupStatus {
  supported: boolean;
  installed: boolean;
  restart_needed?: boolean;
}

export interface CommonAction {
  target: string;
  name: string;
}

export interface UpdateSettings {
  current_version: string;
  platform_target: string;
  auto_check: boolean;
  feed_url: string;
  default_feed_url: string;
  skipped_version: string;
  backups_dir: string;
}

export interface ReleaseInfo {
  version: string;
  published_at?: string;
  notes?: string;
  release_url?: string;
  size_bytes?: number;
  signature_verified?: boolean;
  [key: string]: unknown;
}

export interface UpdateCheck {
  current_version: string;
  platform_target?: string;
  available: boolean;
  skipped: boolean;
  feed_url?: string;
  release: ReleaseInfo | null;
}

export interface PhoneClient {
  conn_id?: number;
  client_kind?: string;
  peer?: string;
  connected_at_ms?: number;
  authed?: boolean;
  [key: string]: unknown;
}

export interface PhoneApp {
  id: string;
  name: string;
  path: string;
}

export interface PhoneStatus {
  enabled: boolean;
  running: boolean;
  version: string;
  os: string;
  hostname: string;
  host_ip: string;
  all_ips: string[];
  port: number;
  preferred_port: number;
  preferred_ip: string | null;
  token: string;
  pair_uri: string;
  qr_svg: string | null;
  clients: PhoneClient[];
  apps: PhoneApp[];
  voice_enabled: boolean;
  voice_ready: boolean;
  phone_modes: { custom_count: number; overlay_count?: number; updated_at_ms: number } | null;
  pending_import: number;
  last_error: string | null;
  permission_granted: boolean;
  virtual_mic_installed: boolean;
}

export interface AudioOutputDevice {
  id: string;
  name: string;
  is_virtual_mic: boolean;
}

export interface HudSnapshot {
  kind: string;
  [key: string]: unknown;
}

export interface UiElementSpec {
  app_name?: string;
  role: string;
  label?: string;
  signature: string;
}

export interface ChatFocusAppEntry {
  name: string;
  mode: string;
  enabled: boolean;
  spec?: UiElementSpec | null;
  locator?: unknown;
  history_spec?: UiElementSpec | null;
  page_scroll?: boolean;
  [key: string]: unknown;
}

export interface ChatFocusConfig {
  enabled: boolean;
  voice_auto_focus: boolean;
  apps: Record<string, ChatFocusAppEntry>;
}

export interface ChatFocusSnapshot {
  config: ChatFocusConfig;
  revision: string | null;
}

export interface ChatFocusStatus {
  app: string;
  code: string;
  message: string;
  at_ms?: number;
}

export interface RunningApp {
  app_id: string;
  name: string;
  pid: number;
}
