// The program's minimal page: proves the bridge both ways until the full front end comes. Library texts
// reach the page only as data and are shown through textContent, never as markup or script.
const bridge = window.__ZENTRAVOX_BRIDGE__;
const isHud = location.hash === "#hud";
const maxEvents = 12;

const $ = (id) => document.getElementById(id);

function showError(error) {
  $("error").textContent = String(error);
}

function showLibrary(library) {
  const remotes = Array.isArray(library.remotes) ? library.remotes : [];
  $("remote-count").textContent = String(remotes.length);
  const active = remotes.find((remote) => remote.id === library.active);
  const profiles = active && Array.isArray(active.profiles) ? active.profiles : [];
  const profile = profiles.find((p) => p.id === active.active_profile_id);
  $("active-profile").textContent = profile ? profile.name : "–";
  const settings = library.settings || {};
  $("voice-hud-state").textContent = settings.show_voice_hud === false ? "off" : "on";
  return settings.show_voice_hud !== false;
}

let voiceHudOn = true;

async function reload() {
  try {
    voiceHudOn = showLibrary(await bridge.invoke("load_library", {}));
  } catch (error) {
    showError(error);
  }
}

function recordEvent(payload) {
  const item = document.createElement("li");
  item.textContent = JSON.stringify(payload);
  const list = $("events");
  list.prepend(item);
  while (list.children.length > maxEvents) list.lastChild.remove();
}

if (isHud) {
  document.body.classList.add("hud");
}

if (!bridge) {
  showError("The desktop bridge is not available.");
} else if (isHud) {
  bridge.listen("zentravox://event", (payload) => {
    if (payload && payload.type === "hud_changed") $("hud-kind").textContent = payload.kind;
  });
} else {
  bridge.listen("zentravox://event", (payload) => {
    recordEvent(payload);
    if (payload && payload.type === "library_changed") reload();
  });
  bridge.listen("zentravox://navigate", (payload) => recordEvent({ navigate: payload }));
  bridge.listen("zentravox://locale-changed", (payload) => recordEvent({ locale: payload }));
  $("voice-hud").addEventListener("click", async () => {
    try {
      await bridge.invoke("set_voice_hud_enabled", { enabled: !voiceHudOn });
    } catch (error) {
      showError(error);
    }
    reload();
  });
  reload();
}

// Probes for the shell's own answers, driven by the GUI test: file drags reach this page, the window
// theme is set through the bridge, and the page policy decides which WebSocket addresses open.
if (bridge && !isHud) {
  bridge.onDragDrop((event) => bridge.invoke("drag_seen", event).catch(() => {}));
  document.addEventListener("securitypolicyviolation", (event) => {
    bridge.invoke("probe_result", { violation: event.violatedDirective, blocked: event.blockedURI }).catch(() => {});
  });
  bridge.listen("zentravox://probe", (payload) => {
    if (!payload) return;
    if ("theme" in payload) bridge.setWindowTheme(payload.theme);
    // A file offered the way the front end offers backups, or a link to somewhere else.
    const follow = (href, name) => {
      const link = document.createElement("a");
      link.href = href;
      if (name !== undefined) link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
    };
    if (payload.download) {
      follow(URL.createObjectURL(new Blob([payload.download.text], { type: "application/json" })), payload.download.name);
    }
    if (typeof payload.link === "string") follow(payload.link, "elsewhere.json");
    if (typeof payload.socket === "string") {
      try {
        const socket = new WebSocket(payload.socket);
        socket.onerror = () => {};
      } catch (error) {
        bridge.invoke("probe_result", { thrown: String(error) }).catch(() => {});
      }
    }
  });
}
