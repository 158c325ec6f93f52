/*
 * Holds the templates and step names for every line the collector prints. Templates are raw JSON
 * with "{}" placeholders, and fill_message inserts values unescaped, so only numbers, hex and the
 * fixed step texts here are filled in.
 */
#pragma once

// Every line and step text the collector prints, one template each; "{}" marks a placeholder, filled in
// order by `fill_message`.

#include <initializer_list>
#include <string>
#include <string_view>

namespace zx::collector_messages {

// Filled with the count of key interfaces whose report descriptor was read.
inline constexpr std::string_view kReady = R"line({"type":"ready","interfaces":{},"audio":true})line";
inline constexpr std::string_view kPacket = R"line({"type":"{}","interface":{},"hex":"{}"})line";
// Printed exactly as these strings; the fuzz sink compares whole lines against them to check
// start/end order.
inline constexpr std::string_view kStart = R"line({"type":"start"})line";
inline constexpr std::string_view kEnd = R"line({"type":"end"})line";
inline constexpr std::string_view kHandshakeWarning =
    R"line({"type":"warning","message":"voice handshake timeout"})line";
// Filled in order with the step text, the libusb error name for the code, and the numeric code.
inline constexpr std::string_view kError = R"line({"type":"error","message":"collector {}: {} ({})"})line";
inline constexpr std::string_view kDebug = R"line({"type":"debug","event":"{}","phase":{},"code":{}})line";
// Like kDebug, but the code is fixed at 0 and a hex field carries at most 16 bytes.
inline constexpr std::string_view kTrace =
    R"line({"type":"debug","event":"{}","phase":{},"code":0,"hex":"{}"})line";

// Steps named in error lines.
inline constexpr std::string_view kStepInitialize = "initialize";
inline constexpr std::string_view kStepOpenReceiver = "open receiver";
inline constexpr std::string_view kStepReadConfiguration = "read configuration";
inline constexpr std::string_view kStepValidateConfiguration = "validate configuration";
inline constexpr std::string_view kStepCaptureReceiver = "capture receiver";
// Steps containing {} are filled through fill_message; the others are printed as they are.
inline constexpr std::string_view kStepClaimInterface = "claim interface {}";
inline constexpr std::string_view kStepReadDescriptor = "read HID descriptor interface {} length {}";
inline constexpr std::string_view kStepStartReads = "start continuous reads";
inline constexpr std::string_view kStepInitialSync = "initial voice sync";
inline constexpr std::string_view kStepVoiceCommand = "voice command";
inline constexpr std::string_view kStepWaitForReceiver = "wait for receiver";
inline constexpr std::string_view kStepReadReceiver = "read receiver";
inline constexpr std::string_view kStepVoiceHandshake = "voice handshake";
inline constexpr std::string_view kStepIdleSync = "idle sync";
inline constexpr std::string_view kStepVoiceKeepalive = "voice keepalive";
inline constexpr std::string_view kStepVoiceStop = "voice stop";
// These two step names are printed when clean-up could not hand the receiver back completely.
inline constexpr std::string_view kStepRestoreDrivers = "restore drivers; unplug receiver";
inline constexpr std::string_view kStepCancelReads = "cancel reads; unplug receiver";

}  // namespace zx::collector_messages

namespace zx {

std::string fill_message(std::string_view message, std::initializer_list<std::string_view> values);

}  // namespace zx
