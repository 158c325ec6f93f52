#pragma once

// Texts the nine-key pad shows or answers, byte for byte. The refusal of an incompletely bound pad is
// validation's `nine_key_incomplete_message`.

#include <array>
#include <string_view>

namespace zx::ninekey_msg {

inline constexpr std::string_view kDictionaryEmpty = "九键词库为空";
inline constexpr std::string_view kDictionaryNotValidUtf8 = "九键词库不是有效的 UTF-8 文本";
inline constexpr std::string_view kNoDictionaryForPinyin = "无法加载九键词库";
inline constexpr std::string_view kDictionaryNotLoaded = "九键词库未加载（可正常使用 ABC 和数字模式）";
inline constexpr std::string_view kOpenFromRemote = "请从实体遥控器上唤起九键输入";

// HUD labels of the three modes (Pinyin, Letters, Digits) and of the punctuation page.
inline constexpr std::array<std::string_view, 3> kModeLabels = {"拼音", "ABC", "123"};
inline constexpr std::string_view kSymbolsLabel = "标点";

}  // namespace zx::ninekey_msg
