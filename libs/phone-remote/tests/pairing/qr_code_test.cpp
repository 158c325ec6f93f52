#include "pairing/qr_code.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zx {
namespace {

TEST(QrCodeTest, VersionsByLength) {
  EXPECT_EQ(qr_version_for(14), 1);
  EXPECT_EQ(qr_version_for(15), 2);
  EXPECT_EQ(qr_version_for(50), 4);
  EXPECT_EQ(qr_version_for(213), 10);
  EXPECT_EQ(qr_version_for(214), std::nullopt);
  EXPECT_EQ(qr_svg_for(std::string(214, 'a')), "");
}

TEST(QrCodeTest, PairingUriSymbolAndSvg) {
  const auto symbol = encode_qr("quobble://192.168.1.20:8765?token=0123456789abcdef");
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->version, 4);
  EXPECT_EQ(symbol->size, 33);
  const std::string svg = qr_svg(*symbol);
  EXPECT_TRUE(
      svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 41 41\" "
                      "shape-rendering=\"crispEdges\"><rect width=\"41\" height=\"41\" fill=\"#ffffff\"/>"
                      "<path d=\"M4,4h1v1h-1zM5,4h1v1h-1z"));
  EXPECT_TRUE(svg.ends_with("\" fill=\"#111827\"/></svg>"));
  // The dark module beside the bottom-left finder, and the timing pattern.
  EXPECT_TRUE(symbol->dark(symbol->size - 8, 8));
  for (int i = 8; i < symbol->size - 8; ++i) EXPECT_EQ(symbol->dark(6, i), i % 2 == 0);
}

TEST(QrCodeTest, VersionOneViewBoxAndMaskChoiceIsStable) {
  const auto symbol = encode_qr("hello");
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->version, 1);
  EXPECT_NE(qr_svg(*symbol).find("viewBox=\"0 0 29 29\""), std::string::npos);
  // A forced mask gives the same symbol as the chosen one when it is that mask.
  const auto forced = encode_qr("hello", symbol->mask);
  EXPECT_EQ(forced->modules, symbol->modules);
  const auto other = encode_qr("hello", (symbol->mask + 1) % 8);
  EXPECT_NE(other->modules, symbol->modules);
}

TEST(QrCodeTest, VersionSevenCarriesVersionInformation) {
  const auto symbol = encode_qr(std::string(120, 'v'));
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->version, 7);
  // Version 7's 18-bit block is 000111110010010100 (version 7 and its BCH code), least significant bit at
  // row 0, column size-11.
  const int bits = 0x07C94;
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(symbol->dark(i / 3, symbol->size - 11 + i % 3), ((bits >> i) & 1) != 0) << i;
  }
}

}  // namespace
}  // namespace zx
