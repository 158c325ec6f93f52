// Any text given to the import reader: it must never crash; a text it accepts must apply to an empty
// library (merge and replace) without crashing, and the chat-focus text it would write must read back
// to the same settings.

#include "backup/backup_import.hpp"
#include "chat_focus/chat_focus_config.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool replace : {false, true}) {
    auto prepared = zx::prepare_import(text, replace, "darwin");
    if (!prepared) return 0;
    if (prepared->chat_focus_text) {
      auto again = zx::parse_chat_focus_json(*prepared->chat_focus_text);
      if (!again || !(*again == *prepared->chat_focus)) std::abort();
    }
    zx::RemoteLibrary working;
    (void)zx::apply_import_to_library(working, *prepared);
  }
  return 0;
}
