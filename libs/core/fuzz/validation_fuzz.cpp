// Every validation entry point on arbitrary input: JSON documents read through the record readers and
// then validated (as the save and the import do), records built directly from the bytes (so that the
// checks are reached even without well-formed JSON), and the text-level checks on raw bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_parse.hpp"
#include "model/library.hpp"
#include "validation/action_validation.hpp"
#include "validation/legacy_voice_settings.hpp"
#include "validation/remote_validation.hpp"

namespace {

// Cursor over the fuzz input. Reads past the end give 0 and empty strings, so the builders always
// finish, even on short input.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string text(std::size_t max) {
    // The length byte is taken modulo max + 1, so 0..max, then clamped to what remains: with max
    // 12, a byte of 30 wants 30 % 13 = 4 bytes.
    const std::size_t wanted = byte() % (max + 1);
    const std::size_t n = std::min(wanted, size_ - std::min(pos_, size_));
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  // Texts from a small alphabet of meaningful values, or raw bytes.
  std::string pick(std::initializer_list<const char*> choices) {
    const std::uint8_t b = byte();
    // A byte divisible by 4, including the 0 read past the end, gives raw text of up to 12 bytes.
    // Otherwise b / 4 picks a choice: with eight choices, b = 9 gives choices[2].
    if (b % 4 == 0) return text(12);
    return *(choices.begin() + (b / 4) % choices.size());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

zx::Action make_action(Bytes& in, int depth) {
  zx::Action a = zx::Action::of_kind(static_cast<zx::ActionKind>(in.byte() % 24));  // 23 is out of range
  a.keys.resize(in.byte() % 4);
  for (auto& k : a.keys) k = in.pick({"cmd", "f24", "f01", "a", "F1", "print_screen", "rcmd", "+"});
  a.target = in.pick({"copy", "app_switcher", "hold", "", "晚安", "left"});
  a.application = in.pick({"com.apple.Safari", " EXE:WeChat.EXE ", "", "/x", "ORG.ZENTRAVOX.DESKTOP"});
  a.text = in.pick({"hello", "", "a\x1b", "\t"});
  a.mouse_button = static_cast<zx::MouseTarget>(in.byte() % 4);
  a.ui_element_spec = {in.text(8), in.pick({"AXButton", "AXWindow", "AX"}), in.text(8),
                       in.pick({"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "x"})};
  a.app_menu_spec.path.resize(in.byte() % 14);
  for (auto& t : a.app_menu_spec.path) t = in.text(6);
  for (int i = in.byte() % 4; i > 0; --i)
    a.nine_key_spec.bindings[in.pick({"0", "mode", "star"})] = in.text(3);
  for (int i = in.byte() % 4; i > 0; --i)
    a.mouse_move_spec.bindings[in.pick({"up", "ok", "back", "x"})] = in.text(3);
  // Cells and steps recurse only below depth 3, which bounds the nesting. Each level has up to 10
  // cells and 9 steps, and a step delay is a byte times 50 (0 to 12750).
  if (depth < 3) {
    a.cells.resize(in.byte() % 11);
    for (auto& c : a.cells) c = {in.text(4), make_action(in, depth + 1)};
    a.steps.resize(in.byte() % 10);
    for (auto& s : a.steps) s = {make_action(in, depth + 1), static_cast<std::uint32_t>(in.byte()) * 50};
  }
  return a;
}

zx::Profile make_profile(Bytes& in) {
  zx::Profile p;
  p.id = in.text(4);
  p.name = in.pick({"默认方案", " "});
  p.version = in.byte() % 3;
  p.buttons.resize(in.byte() % 6);
  for (auto& b : p.buttons) {
    b.id = in.pick({"b1", "b2", ""});
    b.name = in.pick({"按钮", ""});
    b.trigger = in.pick({"hid:7:40", "hid:12:233", "", "bad"});
    b.extra_triggers.resize(in.byte() % 3);
    for (auto& t : b.extra_triggers) t = in.pick({"hid:7:40", "hid:7:41"});
    b.role = in.pick({"", "voice", "tv-tv", "ok"});
    // Each coordinate is a byte / 200, so 0 to 1.275, letting rectangles reach past 1.
    b.rect = {in.byte() / 200.0, in.byte() / 200.0, in.byte() / 200.0, in.byte() / 200.0};
    b.action = make_action(in, 0);
    // Double and long actions start one level deeper than the main action, so they nest less.
    b.double_action = make_action(in, 1);
    b.long_action = make_action(in, 1);
    if (in.byte() % 2)
      b.raw_packet = zx::RawKeyPacket{
          in.pick({"derived", "captured"}), in.text(40), 0, 0, {}, {}, {}, {}, in.text(8), in.text(8)};
  }
  p.app_layers.resize(in.byte() % 3);
  for (auto& l : p.app_layers) {
    l.id = in.text(3);
    l.app_id = in.pick({"com.a", "exe:x", "com.a "});
    l.name = in.pick({"层", ""});
    for (int i = in.byte() % 3; i > 0; --i) {
      // Repeated button and gesture pairs overwrite each other, so a layer may hold fewer
      // overrides than the loop count.
      l.overrides[in.pick({"b1", "b2", "zz"})][static_cast<zx::OverrideGesture>(in.byte() % 3)] =
          make_action(in, 1);
    }
  }
  return p;
}

zx::Remote make_remote(Bytes& in) {
  zx::Remote r;
  r.id = in.pick({"remote-1", "my remote", ""});
  r.name = in.pick({"遥控器", " "});
  r.connections.resize(in.byte() % 10);
  for (auto& c : r.connections) {
    c.transport = static_cast<zx::ConnectionTransport>(in.byte() % 2);
    c.vendor = in.byte() % 2;
    c.product = in.byte() % 2;
    c.units.resize(in.byte() % 3);
    for (auto& u : c.units) u = in.pick({"AA:BB:CC:DD:EE:FF", "aa:bb:cc:dd:ee:ff"});
    if (in.byte() % 2) c.vendor_id_source = in.byte() % 4;
  }
  // A signed byte gives whole-decibel gains from -128 to 127.
  r.voice.gain_db = static_cast<float>(static_cast<std::int8_t>(in.byte()));
  r.voice.trigger_keys.resize(in.byte() % 3);
  for (auto& k : r.voice.trigger_keys) k = in.pick({"alt", "f24", "F5"});
  r.voice.mic_source = static_cast<zx::MicSource>(in.byte() % 3);
  if (in.byte() % 2) r.voice_protocol = zx::VoiceProtocol::HidMsbc;
  r.profiles.resize(in.byte() % 4);
  for (auto& p : r.profiles) p = make_profile(in);
  r.active_profile_id = in.text(4);
  return r;
}

// The same value goes through every reader for both platforms; each validator runs only when its
// reader accepts the value.
void validate_json(const nlohmann::json& value) {
  for (const std::string_view platform : {"darwin", "linux"}) {
    if (auto r = zx::read_remote(value)) (void)zx::validate_remote(*r, platform);
    if (auto p = zx::read_profile(value)) (void)zx::validate_profile(*p, platform);
    if (auto v = zx::read_voice_config(value)) (void)zx::validate_voice_config(*v, platform);
    if (auto a = zx::read_action(value)) (void)zx::validate_action(*a, platform);
  }
  // Validated only when the read succeeds and actually yields a packet.
  if (auto k = zx::read_raw_key_packet(value); k && *k) (void)zx::validate_raw_key_packet(**k);
  (void)zx::read_legacy_voice_settings(value);
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      // Every string member of an object is also read as an output device setting.
      if (item.is_string()) (void)zx::decode_output_device_setting(item.get<std::string>());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Text-level checks on the raw bytes.
  (void)zx::normalize_app_id(text);
  (void)zx::decode_output_device_setting(text);
  (void)zx::has_control_chars(text);
  std::vector<std::string> keys;
  // The pieces between '+' signs form a shortcut key list that is checked for darwin.
  zx::NonblankItems items(text, '+');
  while (auto piece = items.next()) keys.emplace_back(*piece);
  (void)zx::validate_shortcut_keys(keys, std::string_view("darwin"));

  // Well-formed JSON stops after the JSON path, so only input that is not JSON builds records
  // directly from the bytes.
  if (auto value = zx::parse_json(text)) {
    validate_json(*value);
    return 0;
  }
  Bytes in(data, size);
  const std::uint8_t mode = in.byte();
  // The mode byte modulo 3 chooses: 0 builds one action, 1 a remote checked for darwin, 2 a remote
  // checked with an empty platform. The remote's profiles are then checked for "macos".
  if (mode % 3 == 0) {
    (void)zx::validate_action(make_action(in, 0), std::string_view("darwin"));
  } else {
    const zx::Remote remote = make_remote(in);
    (void)zx::validate_remote(remote, mode % 3 == 1 ? "darwin" : "");
    for (const auto& p : remote.profiles) (void)zx::validate_profile(p, "macos");
  }
  return 0;
}
