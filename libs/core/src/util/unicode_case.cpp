/*
 * Lowercases text with ICU's root-locale mapping, after decode_utf8_lossy has replaced ill-formed
 * UTF-8 with U+FFFD.
 */
#include "util/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "util/utf8.hpp"

namespace zx {

std::string unicode_lower(std::string_view text) {
  const std::string valid = decode_utf8_lossy(text);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace zx
