/*
 * Answers the phone requests that read or change shared settings and caches in PhoneServerState,
 * taking each mutex only for the short stretch that touches its data. An icon request checks the
 * app against the configured list, then fills a cache keyed by path. A panel sync compares the
 * phone's bundle with the stored one. It then sends the desktop copy back, or stores the phone's
 * copy and pushes it to the other authed phones, or only acknowledges. A waiting import is handed
 * out once and then cleared, and pairings are kept one per client kind.
 */
#include "handlers/request_handlers.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "json/json_writer.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_messages.hpp"
#include "util/base64.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Edge length in pixels asked of the input host for every icon.
constexpr std::uint32_t kIconEdgePx = 96;

// Drops Unicode white space. A byte the decoder can't read (zero length) is copied through on its
// own, so malformed text is kept rather than lost.
std::string without_white_space(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    std::size_t length = decode_utf8_at(text, at, c);
    if (length == 0) {
      out.push_back(text[at]);
      ++at;
      continue;
    }
    if (!is_unicode_white_space(c)) out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

}  // namespace

// Spaces are stripped and ASCII is lowered before matching, so " IOS\t" becomes "ios". Any other
// text maps to "unknown".
ClientKindLabel client_kind_for(std::string_view announced) {
  const std::string kind = ascii_lower(without_white_space(announced));
  if (kind == "ios") return {"ios", "iPhone / iPad"};
  if (kind == "app") return {"app", "手机 App"};
  if (kind == "android") return {"android", "Android"};
  if (kind == "weixin") return {"weixin", "微信小程序"};
  return {"unknown", "手机"};
}

void client_kind_label(std::vector<PairedPhone>& paired, std::string_view announced, std::uint64_t now_ms) {
  const auto stored = client_kind_for(announced);
  for (auto& phone : paired) {
    // A kind already stored only gets its time refreshed; its position and label stay as they
    // were.
    if (phone.client_kind == stored.client_kind) {
      phone.last_seen_ms = now_ms;
      return;
    }
  }
  // New kinds go first. With 16 stored, a new one makes 17, and the resize drops the last entry.
  paired.insert(paired.begin(), PairedPhone{stored.client_kind, stored.label, now_ms});
  if (paired.size() > kMaxPairedPhones) paired.resize(kMaxPairedPhones);
}

nlohmann::json handle_app_icon(PhoneServerState& state, const nlohmann::json& envelope,
                               const std::optional<std::string>& id) {
  std::string app_id;
  if (const auto data = envelope.find("data"); data != envelope.end() && data->is_object()) {
    if (const auto field = data->find("app_id"); field != data->end() && field->is_string()) {
      app_id = field->get<std::string>();
    }
  }
  // The app is copied out so the configuration lock is released before the icon is made.
  std::optional<LaunchableApp> app;
  {
    std::lock_guard lock(state.config_mutex);
    for (const auto& candidate : state.config.apps) {
      if (candidate.id == app_id) {
        app = candidate;
        break;
      }
    }
  }
  if (!app) return build_error("APP_NOT_ALLOWED", fill_message("未授权的 app: {}", app_id), id);
  // The outer optional says the cache had the path; the inner one says an icon exists. A path
  // without an icon is cached too, so it is not tried again.
  std::optional<std::optional<std::string>> cached;
  {
    std::lock_guard lock(state.icon_cache_mutex);
    if (const auto hit = state.icon_cache.find(app->path); hit != state.icon_cache.end())
      cached = hit->second;
  }
  // Lookup and fill are separate lock sections, so two requests for one path may both make the
  // icon; the later write wins.
  if (!cached) {
    std::optional<std::string> text;
    if (auto png = state.input_host->app_icon_png(app->path, kIconEdgePx)) text = encode_base64(*png);
    std::lock_guard lock(state.icon_cache_mutex);
    state.icon_cache[app->path] = text;
    cached = std::move(text);
  }
  if (!*cached) return build_error("UNSUPPORTED", "没有可用的图标", id);
  return build_message("app_icon", nlohmann::json{{"app_id", app_id}, {"png", **cached}}, id);
}

std::vector<nlohmann::json> handle_modes_sync(PhoneServerState& state, std::uint64_t conn_id,
                                              const nlohmann::json* data,
                                              const std::optional<std::string>& id) {
  std::vector<nlohmann::json> replies;
  std::optional<PhoneModesBundle> incoming;
  if (data && !data->is_null()) {
    if (auto bundle = read_modes_bundle(*data)) incoming = std::move(*bundle);
  }
  // A request without an id gets no reply at all, even when its data is bad.
  if (!incoming) {
    if (id) replies.push_back(build_error("BAD_REQUEST", "modes_sync.data 格式错误", id));
    return replies;
  }
  // force is read only from the object form; a bundle sent as an array is never forced.
  bool force = false;
  if (data->is_object()) {
    if (const auto f = data->find("force"); f != data->end() && f->is_boolean()) force = f->get<bool>();
  }
  if (without_white_space(incoming->app).empty()) incoming->app = "quobble-remote";

  std::optional<PhoneModesBundle> send_back;
  std::optional<PhoneModesBundle> stored_now;
  {
    std::lock_guard lock(state.config_mutex);
    const auto& stored = state.config.phone_modes;
    bool store = false;
    // Only panels and overlays are compared. When the stored copy differs, it is sent back unless
    // forced, and with force the phone's copy is stored. When they are equal, nothing happens
    // beyond the ack.
    if (stored && !stored->empty()) {
      const bool same =
          stored->custom_modes == incoming->custom_modes && stored->mode_overlays == incoming->mode_overlays;
      if (!force && !same) {
        log(LogLevel::Info, kPhoneServerTarget, "连上来的设备配置和电脑上的不一样，把电脑这份发给它");
        send_back = *stored;
      } else if (force && !same) {
        store = true;
      }
    } else {
      // With nothing stored, an empty incoming bundle is kept only when forced.
      store = force || !incoming->empty();
    }
    if (store) {
      // A zero time is replaced by the wall clock before storing.
      if (incoming->updated_at_ms == 0) incoming->updated_at_ms = state.wall_ms();
      state.config.phone_modes = *incoming;
      save_phone_config(state, state.config);
      stored_now = std::move(*incoming);
    }
  }
  // The ack always comes before the modes_updated event in the reply list.
  if (id) replies.push_back(build_ack(id));
  if (send_back)
    replies.push_back(
        build_event("modes_updated", nlohmann::json{{"modes", modes_bundle_to_json(*send_back)}}));
  if (stored_now) {
    state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
    const std::string text = json_to_compact(
        build_event("modes_updated", nlohmann::json{{"modes", modes_bundle_to_json(*stored_now)}}));
    // Recipients are gathered under the registry lock and writers under their own. Sending happens
    // after both locks are released, and send results are ignored.
    std::vector<std::uint64_t> others;
    {
      std::lock_guard lock(state.registry_mutex);
      for (const auto& [other_id, entry] : state.registry) {
        if (other_id != conn_id && entry.authed) others.push_back(other_id);
      }
    }
    std::vector<std::shared_ptr<ConnectionWriter>> writers;
    {
      std::lock_guard lock(state.writers_mutex);
      for (auto other_id : others) {
        if (const auto w = state.writers.find(other_id); w != state.writers.end())
          writers.push_back(w->second);
      }
    }
    for (const auto& writer : writers) (void)writer->send_text(text);
  }
  return replies;
}

std::optional<nlohmann::json> deliver_pending_import(PhoneServerState& state, std::uint64_t conn_id) {
  {
    std::lock_guard lock(state.registry_mutex);
    const auto entry = state.registry.find(conn_id);
    if (entry == state.registry.end() || !entry->second.authed) return std::nullopt;
    const auto& features = entry->second.features;
    // Only phones that announced the "modes_import" feature receive imports.
    if (std::find(features.begin(), features.end(), "modes_import") == features.end()) return std::nullopt;
  }
  std::optional<PhoneModesBundle> bundle;
  {
    std::lock_guard lock(state.config_mutex);
    if (!state.config.pending_import) return std::nullopt;
    // A moved-from optional stays engaged, so the reset is what makes the save record the import
    // as taken and stops a second delivery.
    bundle = std::move(state.config.pending_import);
    state.config.pending_import.reset();
    save_phone_config(state, state.config);
  }
  // The count is the size of custom_modes as the bundle holds it; it is used in the log line and
  // sent in the event.
  const auto count = bundle->custom_modes.size();
  log(LogLevel::Info, kPhoneServerTarget,
      fill_message("已把导入的 {} 个配置送到手机", std::to_string(count)));
  state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
  return build_event("modes_import",
                     nlohmann::json{{"modes", modes_bundle_to_json(*bundle)}, {"count", count}});
}

}  // namespace zx
