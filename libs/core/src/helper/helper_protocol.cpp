/*
 * Encodes and decodes the one-line compact JSON messages exchanged with the helper process:
 * requests (ping, set_voice, shutdown) and events. Writers visit the variant and emit "type"
 * first, then that alternative's fields. Readers parse with duplicate keys marked, insist on an
 * object with a string "type", and dispatch on it. Field reads go through Fields, which records
 * the first failure and returns placeholders, so a reader makes all its reads and checks ok() once
 * before trusting the result.
 */
#include "helper/helper_protocol.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "json/json_parse.hpp"
#include "json/json_writer.hpp"

namespace zx {

namespace {

using nlohmann::json;

// Merges the lambdas' call operators into one overload set for std::visit. A variant alternative
// with no matching lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Any valid JSON that is not an object, such as an array or a number, is refused with "not an
// object".
std::expected<json, std::string> parse_object(std::string_view line) {
  auto parsed = parse_json_marking_duplicates(line);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return std::unexpected("not an object");
  return std::move(*parsed);
}

// A missing "type" and a non-string one both give nothing, which the readers report as "no type".
std::optional<std::string> type_of(const json& object) {
  const auto found = object.find("type");
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Reads typed fields of an object; the first missing or mistyped field makes the whole read fail.
class Fields {
 public:
  // Holds a reference, so the parsed object must outlive this reader.
  explicit Fields(const json& object) : object_(object) {}

  bool ok() const { return ok_; }

  // On failure this returns false as a placeholder; only ok() tells it apart from a real false.
  bool boolean(const char* name) {
    const json* v = find(name);
    if (v == nullptr || !v->is_boolean()) return fail(false);
    return v->get<bool>();
  }
  std::string text(const char* name) {
    const json* v = find(name);
    if (v == nullptr || !v->is_string()) return fail(std::string());
    return v->get<std::string>();
  }
  // A JSON integer (no fraction, no exponent form) within 0..max.
  std::uint64_t unsigned_int(const char* name, std::uint64_t max) {
    const json* v = find(name);
    // is_number_integer excludes floats, so 1.0 or 1e3 fails even when the value is whole.
    if (v == nullptr || !v->is_number_integer()) return fail(std::uint64_t{0});
    // nlohmann keeps non-negative integers as unsigned and negative ones as signed. Each kind is
    // range-checked in its own type, so -1 fails and 4294967296 fails against a 32-bit max.
    if (v->is_number_unsigned()) {
      const auto value = v->get<std::uint64_t>();
      return value <= max ? value : fail(std::uint64_t{0});
    }
    const auto value = v->get<std::int64_t>();
    return value >= 0 && static_cast<std::uint64_t>(value) <= max ? static_cast<std::uint64_t>(value)
                                                                  : fail(std::uint64_t{0});
  }
  // Each element must be an integer from 0 to 255. An empty array reads as an empty list with no
  // failure.
  std::vector<std::uint8_t> byte_list(const char* name) {
    const json* v = find(name);
    if (v == nullptr || !v->is_array()) return fail(std::vector<std::uint8_t>());
    std::vector<std::uint8_t> out;
    out.reserve(v->size());
    for (const json& item : *v) {
      if (!item.is_number_integer()) return fail(std::vector<std::uint8_t>());
      // Clamping huge unsigned values to 256 before the signed cast keeps them from wrapping
      // negative, so every value above 255 fails the check below.
      const auto value =
          item.is_number_unsigned()
              ? static_cast<std::int64_t>(std::min<std::uint64_t>(item.get<std::uint64_t>(), 256))
              : item.get<std::int64_t>();
      if (value < 0 || value > 255) return fail(std::vector<std::uint8_t>());
      out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
  }

 private:
  const json* find(const char* name) const {
    const auto found = object_.find(name);
    return found == object_.end() ? nullptr : &*found;
  }
  // Returns the caller's placeholder so reading can go on. ok_ never returns to true once it is
  // cleared.
  template <class T>
  T fail(T value) {
    ok_ = false;
    return value;
  }

  const json& object_;
  bool ok_ = true;
};

}  // namespace

// Produces one compact line. "type" always comes first, and set_voice adds "active".
std::string write_helper_request(const HelperRequest& request) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  std::visit(Overloaded{
                 [&](const HelperRequest::Ping&) { out.entry_string("type", "ping"); },
                 [&](const HelperRequest::SetVoice& v) {
                   out.entry_string("type", "set_voice");
                   out.entry_bool("active", v.active);
                 },
                 [&](const HelperRequest::Shutdown&) { out.entry_string("type", "shutdown"); },
             },
             request.value);
  out.end_object();
  return out.take();
}

std::string write_helper_event(const HelperEvent& event) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  std::visit(Overloaded{
                 [&](const HelperEvent::Pong& e) {
                   out.entry_string("type", "pong");
                   out.entry_uint("version", e.version);
                   out.entry_bool("keys_ready", e.keys_ready);
                   out.entry_bool("voice_ready", e.voice_ready);
                 },
                 [&](const HelperEvent::Ready& e) {
                   out.entry_string("type", "ready");
                   out.entry_uint("interfaces", e.interfaces);
                   out.entry_bool("audio", e.audio);
                 },
                 [&](const HelperEvent::Descriptor& e) {
                   out.entry_string("type", "descriptor");
                   out.entry_uint("interface", e.interface_number);
                   out.entry_string("hex", e.hex);
                 },
                 [&](const HelperEvent::Report& e) {
                   out.entry_string("type", "report");
                   out.entry_uint("interface", e.interface_number);
                   out.entry_string("hex", e.hex);
                 },
                 [&](const HelperEvent::Audio& e) {
                   out.entry_string("type", "audio");
                   out.entry_string("hex", e.hex);
                 },
                 [&](const HelperEvent::Key& e) {
                   out.entry_string("type", "key");
                   out.entry_string("trigger", e.trigger);
                   out.entry_bool("down", e.down);
                 },
                 [&](const HelperEvent::VoiceStart&) { out.entry_string("type", "voice_start"); },
                 [&](const HelperEvent::VoicePcm16k& e) {
                   // The samples go out as an array of numbers from 0 to 255, the form byte_list
                   // accepts on reading.
                   out.entry_string("type", "voice_pcm16k");
                   out.key("bytes");
                   out.begin_array();
                   for (std::uint8_t b : e.bytes) out.value_uint(b);
                   out.end_array();
                 },
                 [&](const HelperEvent::VoiceEnd&) { out.entry_string("type", "voice_end"); },
                 [&](const HelperEvent::Error& e) {
                   out.entry_string("type", "error");
                   out.entry_string("stage", e.stage);
                   out.entry_string("detail", e.detail);
                 },
             },
             event.value);
  out.end_object();
  return out.take();
}

// Only set_voice reads a field. Ping and shutdown ignore every other member, repeated ones
// included.
std::expected<HelperRequest, std::string> read_helper_request(std::string_view line) {
  auto object = parse_object(line);
  if (!object) return std::unexpected(object.error());
  const auto type = type_of(*object);
  if (!type) return std::unexpected("no type");
  // Type names are compared exactly, so "Ping" is an unknown type.
  if (*type == "ping") return HelperRequest{HelperRequest::Ping{}};
  if (*type == "shutdown") return HelperRequest{HelperRequest::Shutdown{}};
  if (*type != "set_voice") return std::unexpected("unknown type " + *type);
  // "active" must be given exactly once. Only the first repeated key of an object is known, so a set_voice
  // with any repeated key is dropped: a repeated "active" could hide behind another one.
  if (json_duplicate_key(*object)) return std::unexpected("repeated key");
  Fields fields(*object);
  const bool active = fields.boolean("active");
  if (!fields.ok()) return std::unexpected("active missing or not a boolean");
  return HelperRequest{HelperRequest::SetVoice{active}};
}

std::expected<HelperEvent, std::string> read_helper_event(std::string_view line) {
  auto object = parse_object(line);
  if (!object) return std::unexpected(object.error());
  const auto type = type_of(*object);
  if (!type) return std::unexpected("no type");
  Fields f(*object);
  HelperEvent event;
  // These maxima bound the reads below, so the narrowing casts keep the values unchanged.
  constexpr auto kU8 = std::numeric_limits<std::uint8_t>::max();
  constexpr auto kU32 = std::numeric_limits<std::uint32_t>::max();
  if (*type == "pong") {
    HelperEvent::Pong e;
    e.version = static_cast<std::uint32_t>(f.unsigned_int("version", kU32));
    e.keys_ready = f.boolean("keys_ready");
    e.voice_ready = f.boolean("voice_ready");
    event.value = e;
  } else if (*type == "ready") {
    HelperEvent::Ready e;
    e.interfaces = static_cast<std::uint8_t>(f.unsigned_int("interfaces", kU8));
    e.audio = f.boolean("audio");
    event.value = e;
  } else if (*type == "descriptor" || *type == "report") {
    const auto interface_number = static_cast<std::uint8_t>(f.unsigned_int("interface", kU8));
    std::string hex = f.text("hex");
    if (*type == "descriptor") {
      event.value = HelperEvent::Descriptor{interface_number, std::move(hex)};
    } else {
      event.value = HelperEvent::Report{interface_number, std::move(hex)};
    }
  } else if (*type == "audio") {
    event.value = HelperEvent::Audio{f.text("hex")};
  } else if (*type == "key") {
    std::string trigger = f.text("trigger");
    event.value = HelperEvent::Key{std::move(trigger), f.boolean("down")};
  } else if (*type == "voice_start") {
    event.value = HelperEvent::VoiceStart{};
  } else if (*type == "voice_pcm16k") {
    event.value = HelperEvent::VoicePcm16k{f.byte_list("bytes")};
  } else if (*type == "voice_end") {
    event.value = HelperEvent::VoiceEnd{};
  } else if (*type == "error") {
    std::string stage = f.text("stage");
    event.value = HelperEvent::Error{std::move(stage), f.text("detail")};
  } else {
    return std::unexpected("unknown type " + *type);
  }
  // One check covers every field read above. Any missing, mistyped or out-of-range field discards
  // the whole event. Members that were not read are ignored.
  if (!f.ok()) return std::unexpected("field missing, mistyped or out of range");
  return event;
}

}  // namespace zx
