/*
 * Walks a take step's outputs in list order and turns each into notifications, log records and
 * overlay changes. The start and level handling respects the "show_voice_hud" setting for the
 * overlay only. A stop, a reached limit or an error each end with level 0 and VoiceActive false. A
 * limit or an error also puts a toast in the overlay and sends a fresh HUD snapshot. A notice only
 * adds a toast notification.
 */
#include "engine/voice_outputs.hpp"

#include <cstdlib>

#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"

namespace zx {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

void log_take_record(EngineState& engine, std::uint64_t now_ms, std::string detail) {
  // Attaches engine.take_counters to the record, unlike the plain "voice" records.
  engine.event_log.append(EngineLogRecord{now_ms, "take", std::move(detail), engine.take_counters});
}

// Level 0 and the take's end, then the toast in the overlay when the take ended with a message.
void take_ended_with_toast(EngineState& engine, const std::string& message, bool is_error,
                           std::uint64_t now_ms, UiNotifications& notifications) {
  // The snapshot is built after show_toast_overlay, so it already shows the toast.
  notifications.push_back(VoiceLevelNote{0});
  notifications.push_back(VoiceActive{false});
  notifications.push_back(ToastNote{message, is_error});
  show_toast_overlay(engine.overlay, message, is_error, now_ms);
  notifications.push_back(build_hud_snapshot(engine));
}

}  // namespace

bool read_show_voice_hud(const nlohmann::json& settings) {
  // A non-object settings value, a missing key or a non-boolean such as "no" all give true.
  if (!settings.is_object()) return true;
  const auto it = settings.find("show_voice_hud");
  if (it == settings.end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

void apply_voice_outputs(EngineState& engine, const VoiceOutputs& outputs, std::uint64_t now_ms,
                         UiNotifications& notifications) {
  for (const VoiceOutput& output : outputs) {
    std::visit(Overloaded{
                   [&](const VoiceStarted& started) {
                     // VoiceActive{true} goes out even with the HUD hidden; only the overlay
                     // depends on the setting.
                     engine.event_log.append(EngineLogRecord{now_ms, "voice", "take started", std::nullopt});
                     notifications.push_back(VoiceActive{true});
                     if (!read_show_voice_hud(engine.library.settings)) return;
                     const std::string_view label = started.remote_mic ? engine_msg::kVoiceRemoteMicLabel
                                                                       : engine_msg::kVoiceComputerMicLabel;
                     // A snapshot is sent only when the overlay call reports a change.
                     if (show_voice_status_overlay(engine.overlay, std::string(label), started.remote_mic)) {
                       notifications.push_back(build_hud_snapshot(engine));
                     }
                   },
                   [&](const VoiceLevel& level) {
                     notifications.push_back(VoiceLevelNote{level.level});
                     if (!read_show_voice_hud(engine.library.settings)) return;
                     // Level changes only touch an overlay that already shows voice status.
                     auto* overlay = std::get_if<VoiceStatusOverlay>(&engine.overlay);
                     if (overlay == nullptr) return;
                     // With the overlay at 40: a level of 42 or 43 is not refreshed (strict >3),
                     // 44 is, and 0 from any non-zero value is. Level notes still go out every
                     // time.
                     const int moved =
                         std::abs(static_cast<int>(level.level) - static_cast<int>(overlay->level));
                     if (moved > kVoiceLevelRefreshStep || (level.level == 0 && overlay->level != 0)) {
                       overlay->level = level.level;
                       notifications.push_back(build_hud_snapshot(engine));
                     }
                   },
                   [&](const VoiceStopped&) {
                     log_take_record(engine, now_ms, "take stopped");
                     notifications.push_back(VoiceLevelNote{0});
                     notifications.push_back(VoiceActive{false});
                     // Only a voice-status overlay is cleared; any other overlay stays.
                     if (std::holds_alternative<VoiceStatusOverlay>(engine.overlay)) {
                       engine.overlay = IdleOverlay{};
                       notifications.push_back(build_hud_snapshot(engine));
                     }
                   },
                   [&](const VoiceLimitReached&) {
                     log_take_record(engine, now_ms, "take reached its limit");
                     take_ended_with_toast(engine, std::string(engine_msg::kVoiceLimitReached), false, now_ms,
                                           notifications);
                   },
                   [&](const VoiceError& error) {
                     // The error message is both logged without take counters and shown as an
                     // error toast.
                     engine.event_log.append(EngineLogRecord{now_ms, "voice", error.message, std::nullopt});
                     take_ended_with_toast(engine, error.message, true, now_ms, notifications);
                   },
                   [&](const VoiceNotice& notice) {
                     // A notice does not end the take or change the overlay.
                     notifications.push_back(ToastNote{notice.message, false});
                   },
               },
               output);
  }
}

}  // namespace zx
