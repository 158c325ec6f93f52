// The main window's pages and dialogs that are not on its first screen (the mapping page): each is a script
// of its own, fetched when it is first opened.
import { lazy } from "../components/lazy";

export const RemotesPage = lazy(() => import("./RemotesPage").then((m) => m.RemotesPage));
export const SettingsPage = lazy(() => import("../settings/SettingsPage").then((m) => m.SettingsPage));
export const VoicePage = lazy(() => import("../voice/VoicePage").then((m) => m.VoicePage));
export const PhonePage = lazy(() => import("../phone/PhonePage").then((m) => m.PhonePage));
export const AddDeviceDialog = lazy(() => import("../add_device/AddDeviceDialog").then((m) => m.AddDeviceDialog));
export const EditLayoutDialog = lazy(() => import("../learn/EditLayoutDialog").then((m) => m.EditLayoutDialog));
export const SetupGuide = lazy(() => import("../setup_guide/SetupGuide").then((m) => m.SetupGuide));
export const UpdateDialog = lazy(() => import("../settings/UpdateDialog").then((m) => m.UpdateDialog));
// Drawn inside the main window only in preview mode, where there is no HUD window.
export const HudFace = lazy(() => import("../hud/HudRoot").then((m) => m.HudFace));
