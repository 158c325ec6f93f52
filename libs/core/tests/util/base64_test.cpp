/*
 * Tests the base64 encoder, its two decoders and the placeholder filler from the message template
 * header. decode_base64_strict accepts only exact, unbroken base64 and returns nothing on a fault.
 * decode_base64 skips blanks and names the broken rule through one of three message constants. The
 * tolerant decoder is also cross-checked against the system base64 tool on wrapped random data.
 */
#include "util/base64.hpp"
#include "util/message_template.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

namespace zx {
namespace {

// The vectors show padding. One leftover byte gives two characters plus "==", and two give three
// plus "=". The last case keeps a NUL byte inside the data.
TEST(Base64, EncodesTheStandardVectorsAndDecodesThemBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\xff\xfe\0", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode_base64(plain), encoded) << plain;
    EXPECT_EQ(decode_base64_strict(encoded), std::string(plain)) << encoded;
  }
}

// Strict decoding refuses a '-', more groups after padding, an inner space and even a trailing
// newline.
TEST(Base64, StrictDecodingRefusesForeignCharactersAndInnerPadding) {
  for (std::string_view bad : {"Zm9v-A==", "Zg==Zg==", "Zm 9v", "Zm9v\n"})
    EXPECT_FALSE(decode_base64_strict(bad)) << bad;
}

// Space, tab, CR, LF and form feed are dropped anywhere, but vertical tab is a character fault. A
// length that is not a multiple of four after dropping blanks is a length fault. Padding inside a
// group, or before further groups, is a padding fault. '=' at the start of a group counts as a
// character fault.
TEST(Base64, TolerantDecodingSkipsBlanksAndNamesEachFault) {
  const std::pair<std::string_view, std::string_view> good[] = {
      {"QUJD", "ABC"},        {"QUI=", "AB"},           {"QQ==", "A"}, {"", ""}, {" \t\r\n\f", ""},
      {"Q U\nJ\r\nD", "ABC"}, {"QUJD\nQQ==\n", "ABCA"},
  };
  for (const auto& [text, plain] : good) EXPECT_EQ(decode_base64(text), std::string(plain)) << text;
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"QUI", kBase64LengthInvalid},       {"Q", kBase64LengthInvalid},
      {"QUJ=QUJD", kBase64PaddingInvalid}, {"QU=D", kBase64PaddingInvalid},
      {"QQ==QQ==", kBase64PaddingInvalid}, {"QUJD=A==", kBase64CharacterInvalid},
      {"=QUJ", kBase64CharacterInvalid},   {"QU-D", kBase64CharacterInvalid},
      {"QUJ\v", kBase64CharacterInvalid},  {"QUJ\xc3", kBase64CharacterInvalid},
  };
  for (const auto& [text, message] : bad) {
    const auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), message) << text;
  }
}

// Wrapped output of the system's base64 tool decodes to the same bytes as its own decoder gives.
TEST(Base64, WrappedRandomDataAgreesWithTheSystemTool) {
  // The process id in the name keeps parallel runs from sharing files.
  const auto dir = std::filesystem::temp_directory_path() / ("zx_base64_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The fixed seed repeats the bytes on every run. 56 bytes end in padding, while 57 bytes fill
  // one 76-character line exactly.
  std::mt19937 random(42);
  for (const std::size_t size : {0u, 1u, 2u, 56u, 57u, 1000u, 4099u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    std::string wrapped;
    const std::string encoded = encode_base64(bytes);
    // Breaks the text every 76 characters and ends each line, the last included, with a newline.
    for (std::size_t at = 0; at < encoded.size(); at += 76) wrapped += encoded.substr(at, 76) + "\n";
    std::ofstream(dir / "in.txt", std::ios::binary) << wrapped;
    const std::string command =
        "base64 -d < '" + (dir / "in.txt").string() + "' > '" + (dir / "out.bin").string() + "'";
    // The tool's output becomes the reference only after it has succeeded and matched the original
    // bytes.
    ASSERT_EQ(std::system(command.c_str()), 0) << "base64 -d failed";
    std::ifstream in(dir / "out.bin", std::ios::binary);
    const std::string reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(reference, bytes);
    EXPECT_EQ(decode_base64(wrapped), reference) << size;
  }
  std::filesystem::remove_all(dir);
}

// "{}" holes are filled left to right. Extra values are ignored, extra holes stay literal, and a
// value reading "{}" is not filled again.
TEST(MessageTemplate, FillsPlaceholdersInOrder) {
  EXPECT_EQ(fill_message("应用 {} 的聚焦模式无效：{}", {"com.a", "x"}), "应用 com.a 的聚焦模式无效：x");
  EXPECT_EQ(fill_message("no holes", {"x"}), "no holes");
  EXPECT_EQ(fill_message("{} and {}", {"one"}), "one and {}");
  EXPECT_EQ(fill_message("{}", {"{}"}), "{}");
}

}  // namespace
}  // namespace zx
