#pragma once

// Typing text into the focused control in any language, whatever the keyboard layout: single-line text as
// keyboard events carrying Unicode strings, text with line breaks through the clipboard and a paste (so the
// breaks do not act as Return presses).

#include <string>
#include <string_view>
#include <vector>

#include "backend/mac_ports.hpp"

namespace zx {

// The most UTF-16 units one typing event carries.
inline constexpr std::size_t kTypingChunkUnits = 16;

// Splits UTF-16 text into chunks of at most 16 units, never between the two halves of a surrogate pair; a
// character that would not fit opens the next chunk. Joined, the chunks are the text.
std::vector<std::u16string> chunk_utf16(std::u16string_view text);

// Any bytes: ill-formed UTF-8 types U+FFFD, NUL is a character like any other. With `press_enter`, Return
// is tapped afterwards. A failure ends at once: text already typed stays, Return is not pressed. Pasted text
// stays on the clipboard.
BackendStatus type_text(const MacPorts& ports, std::string_view text, bool press_enter);

}  // namespace zx
