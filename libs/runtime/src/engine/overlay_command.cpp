/*
 * Carries out an overlay command by visiting its variant: actions go through the action hooks
 * under the overlay key id, typed text and switcher keys go straight to the backend, and toasts
 * become notifications. The switcher's held modifier combo stays in engine.switcher_held_keys
 * until a commit or cancel releases it.
 */
#include "engine/overlay_command.hpp"

#include "backend/platform_backend.hpp"
#include "engine/engine_state.hpp"

namespace zx {
namespace {

// Joins the lambdas below into one visitor, so std::visit calls the one whose parameter matches
// the current alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

void release_switcher_keys(EngineState& engine, const PlatformBackend& backend) {
  engine.switcher_modifier_polled = false;
  // Exchanging to nullopt leaves no combo behind, so a second call releases nothing; the release's
  // error is ignored.
  if (auto keys = std::exchange(engine.switcher_held_keys, std::nullopt))
    (void)backend.hold_key_combo(*keys, false);
}

}  // namespace

void run_overlay_command(EngineState& engine, const OverlayCommand& command, std::uint64_t now_ms,
                         const PlatformBackend& backend, UiNotifications& notifications) {
  std::visit(Overloaded{
                 [](const OverlayNothing&) {},
                 [&](const OverlayAction& run) {
                   engine.hooks.actions->perform_action_with_toast(engine, kOverlayButtonId, run.action,
                                                                   now_ms, backend, notifications);
                 },
                 [&](const OverlayTypeText& typed) {
                   // A typing failure becomes an error toast carrying the backend's message.
                   if (auto done = backend.type_text(typed.text, false); !done)
                     notifications.push_back(ToastNote{std::move(done.error()), true});
                 },
                 [&](const SwitcherStep& step) {
                   (void)backend.press_key_combo(step.forward ? std::vector<std::string>{"tab"}
                                                              : std::vector<std::string>{"shift", "tab"});
                 },
                 [&](const SwitcherCommit&) { release_switcher_keys(engine, backend); },
                 [&](const SwitcherCancel&) {
                   engine.switcher_modifier_polled = false;
                   (void)backend.press_key_combo({"esc"});  // while the modifier is still held
                   release_switcher_keys(engine, backend);
                 },
                 [&](const OverlayToast& toast) {
                   notifications.push_back(ToastNote{toast.message, false});
                 },
             },
             command);
}

}  // namespace zx
