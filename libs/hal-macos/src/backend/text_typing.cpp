/*
 * Types text by one of two paths chosen in type_text. Text with a line break is written to the
 * clipboard through pbcopy and pasted with cmd+v. Other text is split into UTF-16 chunks, and each
 * chunk is sent as a key-down and key-up pair carrying it as the events' Unicode string. Return is
 * then tapped through the same key output when asked.
 */
#include "backend/text_typing.hpp"

#include "backend/mac_backend_messages.hpp"
#include "process/process_runner.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

BackendStatus paste_through_clipboard(const MacPorts& ports, std::string_view text) {
  auto copied =
      run_process(ports.tools.path(kPbcopyTool), {},
                  ProcessOptions{.stdin_bytes = std::string(text), .extra_env = {{"LC_CTYPE", "UTF-8"}}});
  // A launch failure carries the runner's error text; a run that ends unsuccessfully gets the
  // plain clipboard message.
  if (!copied) return std::unexpected(fill_message(mac_msg::kClipboardWriteError, {copied.error()}));
  if (!copied->succeeded()) return std::unexpected(std::string(mac_msg::kClipboardFailed));
  const std::vector<std::string> paste = {"cmd", "v"};
  return post_key_combo(ports.key_output(), paste);
}

BackendStatus type_unicode(const MacPorts& ports, std::string_view text) {
  for (const std::u16string& chunk : chunk_utf16(encode_utf16_lossy(text))) {
    // Key code 0 only carries the event; the Unicode string set on both halves decides what is
    // typed.
    auto down = ports.events.create_keyboard_event(0, true);
    auto up = ports.events.create_keyboard_event(0, false);
    if (!down || !up) return std::unexpected(std::string(mac_msg::kTypingFailed));
    down->set_unicode_string(chunk);
    up->set_unicode_string(chunk);
    ports.events.post(*down);
    ports.events.post(*up);
  }
  return {};
}

}  // namespace

std::vector<std::u16string> chunk_utf16(std::u16string_view text) {
  std::vector<std::u16string> chunks;
  std::u16string current;
  std::size_t i = 0;
  while (i < text.size()) {
    // Width 2 applies only to a high half directly followed by a low half; a lone surrogate goes
    // on its own. For example, 15 units followed by a pair: 15 + 2 > 16, so the pair opens the
    // second chunk.
    const std::size_t width =
        (i + 1 < text.size() && is_high_surrogate(text[i]) && is_low_surrogate(text[i + 1])) ? 2 : 1;
    if (current.size() + width > kTypingChunkUnits) chunks.push_back(std::exchange(current, {}));
    current.append(text.substr(i, width));
    i += width;
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

BackendStatus type_text(const MacPorts& ports, std::string_view text, bool press_enter) {
  // A bare \r counts as a break too, so CR and CRLF text also goes through the clipboard.
  const bool multi_line = text.find_first_of("\n\r") != std::string_view::npos;
  if (auto typed = multi_line ? paste_through_clipboard(ports, text) : type_unicode(ports, text); !typed) {
    return typed;
  }
  if (press_enter) {
    const std::vector<std::string> enter = {"enter"};
    return post_key_combo(ports.key_output(), enter);
  }
  return {};
}

}  // namespace zx
