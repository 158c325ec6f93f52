/*
 * Gives the diagnostic enums their text names, keeps the bounded event ring, and writes one event
 * as a JSON object. Names come from arrays indexed by the enum value, so each array must list its
 * names in enum order. The writer dispatches on the variant's alternative and emits an "event" tag
 * followed by that alternative's fields.
 */
#include "engine/diagnostic_event.hpp"

#include <array>

namespace zx {

namespace {

// One name per CollectorStage, in declaration order. A stage without a name here makes the .at()
// lookup throw std::out_of_range.
constexpr std::array<std::string_view, 14> kStageNames = {"no_device",
                                                          "voice_claimed",
                                                          "voice_claim_failed",
                                                          "key_claimed",
                                                          "key_claim_failed",
                                                          "keys_only_ready",
                                                          "ready",
                                                          "claim_failed",
                                                          "voice_read_stopped",
                                                          "key_read_stopped",
                                                          "command_failed",
                                                          "session_error",
                                                          "retry",
                                                          "gave_up"};

// The same order rule holds for DiagnosticErrorReason, one name per enumerator.
constexpr std::array<std::string_view, 6> kReasonNames = {
    "collector_not_ready", "virtual_mic_missing",       "voice_busy",
    "voice_not_connected", "driver_interface_inactive", "permission_missing"};

// Merges the lambdas passed to it into one overload set for std::visit. Class template argument
// deduction picks up the lambda types.
template <class... F>
struct Visitor : F... {
  using F::operator()...;
};

}  // namespace

std::string_view collector_stage_name(CollectorStage stage) {
  return kStageNames.at(static_cast<std::size_t>(stage));
}

std::string_view diagnostic_error_reason_name(DiagnosticErrorReason reason) {
  return kReasonNames.at(static_cast<std::size_t>(reason));
}

void DiagnosticRing::push(DiagnosticEvent event) {
  // The oldest event is dropped before appending, so the ring never exceeds
  // kDiagnosticRingCapacity. Pushing the 129th event removes the first.
  if (events_.size() >= kDiagnosticRingCapacity) events_.pop_front();
  events_.push_back(std::move(event));
}

void write_diagnostic_event(const DiagnosticEvent& event, JsonWriter& out) {
  out.begin_object();
  std::visit(Visitor{
                 [&](const AppStartedEvent& e) {
                   out.entry_string("event", "app_started");
                   out.entry_string("version", e.version);
                   out.entry_string("platform", e.platform);
                 },
                 [&](const CollectorEvent& e) {
                   out.entry_string("event", "collector");
                   out.entry_string("stage", collector_stage_name(e.stage));
                   // A missing optional field is left out rather than written as null.
                   if (e.interface) out.entry_uint("interface", *e.interface);
                   if (e.error_number) {
                     // The error number is signed, so it is written through key and value_int
                     // rather than entry_uint.
                     out.key("errno");
                     out.value_int(*e.error_number);
                   }
                 },
                 [&](const VoiceSessionEvent& e) {
                   out.entry_string("event", "voice_session");
                   out.entry_bool("active", e.active);
                   out.entry_uint("frames", e.frames);
                   out.entry_uint("gaps", e.gaps);
                   // Drop counts appear only when non-zero, while frames and gaps are always
                   // written, even as 0.
                   if (e.decode_drops != 0) out.entry_uint("decode_drops", e.decode_drops);
                   if (e.output_drops != 0) out.entry_uint("output_drops", e.output_drops);
                 },
                 [&](const DiagnosticErrorEvent& e) {
                   out.entry_string("event", "error");
                   out.entry_string("reason", diagnostic_error_reason_name(e.reason));
                 },
             },
             event);
  // Every alternative writes into the single object opened before the visit.
  out.end_object();
}

}  // namespace zx
