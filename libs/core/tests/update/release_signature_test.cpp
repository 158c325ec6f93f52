/*
 * Tests verify_release_signature, which checks an RSA signature over a checksum list against a PEM
 * public key. It reports every refusal as a SignatureRejected error that shares one text prefix.
 * The PEM and DER readers and the BigNat arithmetic it relies on are tested too. Fixture keys and
 * signatures come from ZX_TEST_DIR/data, and hand-built DER keys reach each structural refusal.
 * OpensslCrossCheck makes a fresh 3072-bit key with the openssl command line. It then compares
 * signature checking, the ZX_VERIFY_RELEASE_SIGNATURE tool's exit codes, and raw modular
 * exponentiation against openssl.
 */
#include "update/release_signature.hpp"

#include "process/process_runner.hpp"
#include "support/expected_matchers.hpp"
#include "util/base64.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace zx {
namespace {

namespace fs = std::filesystem;
using ::testing::Eq;
using zx::testing::IsOk;
using zx::testing::IsOkAnd;

constexpr std::string_view kRejected = "更新清单缺少或未通过官方发布者数字签名验证：";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Files are read as raw bytes from the data folder under ZX_TEST_DIR.
std::string fixture(const std::string& name) {
  return read_file(fs::path(ZX_TEST_DIR) / "data" / name);
}

// Returns "ok", or the rejection text minus kRejected. On failure it also checks the error kind
// and the prefix, so every table entry tests both without saying so.
std::string reason(const UpdateResult<void>& result) {
  if (result) return "ok";
  EXPECT_EQ(result.error().kind, UpdateErrorKind::SignatureRejected);
  const auto text = result.error().display();
  EXPECT_TRUE(text.starts_with(kRejected)) << text;
  return text.substr(kRejected.size());
}

// Test-side DER and PEM builders for hand-made keys.
std::string der(std::uint8_t tag, std::string_view content) {
  std::string out(1, static_cast<char>(tag));
  const auto n = content.size();
  // Lengths below 0x80 use the short form. Longer ones use 0x81 with one length byte or 0x82 with
  // two big-endian bytes; for example, 300 content bytes give 82 01 2C. Lengths of 65536 and above
  // don't fit this builder.
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else if (n < 0x100) {
    out += {'\x81', static_cast<char>(n)};
  } else {
    out += {'\x82', static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
  }
  return out + std::string(content);
}

// Big-endian 0x010001 is 65537. Its top byte 0x01 needs no sign padding.
const std::string kE65537("\x01\x00\x01", 3);
// A SEQUENCE holding an OID element (tag 0x06) followed by an empty NULL (tag 0x05).
const std::string kRsaAlgorithm =
    der(0x30, der(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01") + der(0x05, ""));

std::string spki(std::string_view modulus, std::string_view exponent,
                 const std::string& algorithm = kRsaAlgorithm) {
  // The outer SEQUENCE holds the algorithm and a BIT STRING. The BIT STRING's first byte 0 counts
  // unused bits, and it wraps SEQUENCE { INTEGER modulus, INTEGER exponent }. Integers are written
  // as given, so callers add any leading zero themselves.
  const auto rsa = der(0x30, der(0x02, modulus) + der(0x02, exponent));
  return der(0x30, algorithm + der(0x03, std::string(1, '\0') + rsa));
}

// Writes all the Base64 on one line, however long; the reader accepts that layout.
std::string pem(std::string_view der_bytes) {
  return "-----BEGIN PUBLIC KEY-----\n" + encode_base64(der_bytes) + "\n-----END PUBLIC KEY-----\n";
}

ByteString bytes_of(std::string_view s) {
  return ByteString(s.begin(), s.end());
}

TEST(ReleaseSignatureTest, FixtureKeysOfEverySize) {
  const auto list = fixture("sha256sums.txt");
  struct Case {
    int bits;
    std::string expected;
  } cases[] = {{1024, "RSA 公钥长度不足 2048 位"}, {2048, "ok"}, {3072, "ok"}, {4096, "ok"}};
  for (const auto& c : cases) {
    const auto key = fixture("test-only-rsa" + std::to_string(c.bits) + "-public.pem");
    const auto sig = fixture("sha256sums.txt.rsa" + std::to_string(c.bits) + ".sig");
    // A signature is exactly the modulus length, so 3072 bits give 384 bytes.
    ASSERT_EQ(sig.size(), static_cast<std::size_t>(c.bits / 8));
    // The 1024-bit key is refused for its size alone.
    EXPECT_EQ(reason(verify_release_signature(list, sig, key)), c.expected) << c.bits;
  }
}

TEST(ReleaseSignatureTest, AnyChangedByteFails) {
  const auto list = fixture("sha256sums.txt");
  const auto sig = fixture("sha256sums.txt.rsa3072.sig");
  const auto key = fixture("test-only-rsa3072-public.pem");
  const std::string mismatch = "数字签名校验未通过（非官方发布者签名或内容已被篡改）";
  // Flips one low bit at the start, middle and end of the list; each change must give the mismatch
  // reason.
  for (std::size_t at : {std::size_t{0}, list.size() / 2, list.size() - 1}) {
    auto changed = list;
    changed[at] ^= 0x01;
    EXPECT_EQ(reason(verify_release_signature(changed, sig, key)), mismatch) << at;
  }
  for (std::size_t at : {std::size_t{1}, sig.size() / 2, sig.size() - 1}) {
    auto changed = sig;
    changed[at] ^= 0x01;
    EXPECT_EQ(reason(verify_release_signature(list, changed, key)), mismatch) << at;
  }
  // An appended newline also fails, so the list is compared byte for byte with no trimming.
  EXPECT_EQ(reason(verify_release_signature(list + "\n", sig, key)), mismatch);
}

TEST(ReleaseSignatureTest, EveryReason) {
  const auto key3072 = fixture("test-only-rsa3072-public.pem");
  const auto parsed = parse_public_key_pem(key3072);
  ASSERT_TRUE(parsed);
  const std::string modulus(parsed->modulus.begin(), parsed->modulus.end());
  // A zero byte is prepended so the DER INTEGER reads as non-negative whatever the modulus's top
  // bit is.
  const std::string sign_byte_modulus = std::string(1, '\0') + modulus;
  // Has the 384-byte length that the 3072-bit key needs, with a small top byte. The cases that
  // reach the math step therefore fail only at the comparison.
  const std::string sig(384, '\x01');
  const std::string valid_der = spki(sign_byte_modulus, kE65537);
  const std::string begin = "-----BEGIN PUBLIC KEY-----";
  const std::string end = "-----END PUBLIC KEY-----";
  struct Case {
    std::string name;
    std::string key;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"empty signature, bad key", "junk", "", "缺少发布者签名文件"},
      {"no pem", "junk", sig, "公钥 PEM 格式无效"},
      {"only end marker", end + "\n", sig, "公钥 PEM 格式无效"},
      {"nothing after begin", "text\n" + begin + "\n", sig, "公钥 PEM 格式无效"},
      {"empty block", begin + "\n\n" + end, sig, "公钥 PEM 格式无效"},
      {"star in base64", begin + "\nMII*\n" + end, sig, "公钥 Base64 无效"},
      {"not a sequence", pem(der(0x31, "\x30\x00")), sig, "公钥 DER 结构无效"},
      {"one byte", pem("\x30"), sig, "公钥 DER 结构无效"},
      {"no algorithm", pem(der(0x30, der(0x03, "\x00"))), sig, "公钥 DER 结构无效"},
      {"length 0x80", pem(std::string("\x30\x80\x00\x00", 4)), sig, "公钥 DER 长度无效"},
      {"length 0x85", pem(std::string("\x30\x85\x00\x00\x00\x00\x01", 7)), sig, "公钥 DER 长度无效"},
      {"length bytes missing", pem(std::string("\x30\x82\x01", 3)), sig, "公钥 DER 长度无效"},
      {"truncated", pem(std::string("\x30\x05\x00", 3)), sig, "公钥 DER 截断"},
      {"huge length", pem(std::string("\x30\x84\xff\xff\xff\xff\x00", 7)), sig, "公钥 DER 截断"},
      {"empty bit string", pem(der(0x30, kRsaAlgorithm + der(0x03, ""))), sig, "公钥 BIT STRING 无效"},
      {"bit string 0x01", pem(der(0x30, kRsaAlgorithm + der(0x03, "\x01\x30\x00"))), sig,
       "公钥 BIT STRING 无效"},
      {"exponent missing",
       pem(der(0x30, kRsaAlgorithm + der(0x03, std::string(1, '\0') + der(0x30, der(0x02, modulus))))), sig,
       "公钥 DER 结构无效"},
      {"255-byte modulus", pem(spki(std::string(1, '\0') + modulus.substr(129), kE65537)),
       std::string(255, '\x01'), "RSA 公钥长度不足 2048 位"},
      {"zero exponent", pem(spki(sign_byte_modulus, std::string(1, '\0'))), sig, "RSA 公钥长度不足 2048 位"},
      {"base64 signature", key3072, encode_base64(sig), "签名长度与官方公钥不匹配"},
      {"signature is modulus", key3072, modulus, "签名数值超出公钥范围"},
      {"all 0xff", key3072, std::string(384, '\xff'), "签名数值超出公钥范围"},
      {"wrong signature", pem(valid_der), sig, "数字签名校验未通过（非官方发布者签名或内容已被篡改）"},
      {"any algorithm sequence", pem(spki(sign_byte_modulus, kE65537, der(0x30, ""))), sig,
       "数字签名校验未通过（非官方发布者签名或内容已被篡改）"},
  };
  // An empty signature is reported even with a junk key, so it is checked before the key is read.
  // Long form 0x80 or five length bytes is a length error; a length past the data, even
  // 0xFFFFFFFF, counts as truncation. A BIT STRING must be non-empty with zero unused bits. A
  // modulus below 2048 bits and a zero exponent both give the key-size reason. The algorithm
  // SEQUENCE's contents are never examined, so an empty one still reaches the comparison.
  for (const auto& c : cases) {
    EXPECT_EQ(reason(verify_release_signature("data", c.signature, c.key)), c.expected) << c.name;
  }
}

TEST(ReleaseSignatureTest, PemLayoutVariantsReadTheSameKey) {
  const auto clean = fixture("test-only-rsa3072-public.pem");
  const auto expected = parse_public_key_pem(clean);
  ASSERT_TRUE(expected);
  std::string crlf, blanks, inner, prefixed;
  for (char c : clean) {
    if (c == '\n') {
      crlf += "\r\n";
      blanks += "  \t\n";
    } else {
      crlf += c;
      blanks += c;
    }
  }
  inner = clean;
  // Puts " = " five characters into the first Base64 line. The key still reads the same, so spaces
  // and = inside the block are skipped.
  inner.insert(inner.find('\n') + 5, " = ");
  // Text before BEGIN and after END is ignored.
  prefixed = "Comment before the block\n" + clean + "trailer\n";
  for (const auto& variant : {crlf, blanks, inner, prefixed}) {
    auto key = parse_public_key_pem(variant);
    ASSERT_TRUE(key) << variant;
    EXPECT_EQ(key->modulus, expected->modulus);
    EXPECT_EQ(key->exponent, expected->exponent);
  }
  EXPECT_EQ(expected->modulus.size(), 384u);
  // The modulus comes back as 384 bytes, with no sign byte kept.
  EXPECT_EQ(expected->exponent, (ByteString{0x01, 0x00, 0x01}));
}

TEST(DerElementTest, ContentAndRest) {
  const ByteString data{0x02, 0x02, 0xAA, 0xBB, 0xCC};
  // Checks the tag, then gives back the content and the bytes that follow the element.
  auto element = read_der_element(data, 0x02);
  ASSERT_TRUE(element);
  EXPECT_EQ(ByteString(element->content.begin(), element->content.end()), (ByteString{0xAA, 0xBB}));
  EXPECT_EQ(ByteString(element->rest.begin(), element->rest.end()), (ByteString{0xCC}));
  // Long form 0x81 0x01 means one content byte.
  const ByteString long_form{0x04, 0x81, 0x01, 0x7F};
  element = read_der_element(long_form, 0x04);
  ASSERT_TRUE(element);
  EXPECT_EQ(element->content.size(), 1u);
  EXPECT_TRUE(element->rest.empty());
  // Only leading zeros are removed; inner and trailing ones stay, and all zeros become empty.
  EXPECT_EQ(strip_leading_zero_bytes(ByteString{0, 0, 5, 0}), (ByteString{5, 0}));
  EXPECT_TRUE(strip_leading_zero_bytes(ByteString{0, 0}).empty());
}

TEST(BigNatTest, Arithmetic) {
  // Limbs are 32-bit, least significant first: bytes 01 02 03 04 05 become {0x02030405, 0x01}.
  // Leading zero bytes add no limbs.
  EXPECT_EQ(bignat_from_be_bytes(bytes_of(std::string("\x00\x00\x01\x02\x03\x04\x05", 7))),
            (BigNat{{0x02030405u, 0x01u}}));
  // Zero is the empty limb vector, and mul and rem also return it for zero results.
  EXPECT_TRUE(bignat_from_be_bytes(ByteString{0, 0, 0, 0, 0}).limbs.empty());
  const BigNat max64{{0xFFFFFFFFu, 0xFFFFFFFFu}};
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1
  EXPECT_EQ(bignat_mul(max64, max64), (BigNat{{1u, 0u, 0xFFFFFFFEu, 0xFFFFFFFFu}}));
  EXPECT_TRUE(bignat_mul(max64, BigNat{}).limbs.empty());
  const BigNat m{{97u}};
  EXPECT_EQ(bignat_rem(BigNat{{96u}}, m), (BigNat{{96u}}));
  EXPECT_EQ(bignat_rem(max64, m), (BigNat{{static_cast<std::uint32_t>(0xFFFFFFFFFFFFFFFFull % 97)}}));
  EXPECT_TRUE(bignat_rem(BigNat{{97u * 5}}, m).limbs.empty());
  EXPECT_EQ(bignat_mod_pow(max64, BigNat{{1u}}, m), bignat_rem(max64, m));
  // 4^13 = 67108864, and 67108864 mod 497 = 445. An empty exponent, meaning zero, gives 1.
  EXPECT_EQ(bignat_mod_pow(BigNat{{4u}}, BigNat{{13u}}, BigNat{{497u}}), (BigNat{{445u}}));
  EXPECT_EQ(bignat_mod_pow(BigNat{{4u}}, BigNat{}, BigNat{{497u}}), (BigNat{{1u}}));
  // The result is padded on the left to the requested width.
  EXPECT_EQ(bignat_to_be_bytes(BigNat{{0x0102u}}, 4), (ByteString{0, 0, 1, 2}));
}

// Cross-checks with the openssl command line: a key made now, its signatures, and the raw RSA operation.
class OpensslCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test fails outright, rather than being skipped, when openssl is not at /usr/bin/openssl.
    ASSERT_TRUE(fs::exists(kOpenssl)) << "openssl (scripts/packages.txt) is not installed";
    // The process id in the name keeps separate test processes apart. TearDown removes the
    // directory after each test.
    dir_ = fs::temp_directory_path() / ("zx-signature-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // Each test gets a fresh 3072-bit private key and its public half in PEM.
    ASSERT_TRUE(openssl(
        {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:3072", "-out", path("key.pem")}));
    ASSERT_TRUE(openssl({"pkey", "-in", path("key.pem"), "-pubout", "-out", path("pub.pem")}));
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // True only when the process started and reported success.
  bool openssl(const std::vector<std::string>& args) {
    auto out = run_process(kOpenssl, args);
    return out && out->succeeded();
  }
  // A launch failure is recorded and an empty ProcessOutput is returned, so the status checks fail
  // instead of reading an absent value.
  ProcessOutput tool(const std::vector<std::string>& args) {
    auto out = run_process(ZX_VERIFY_RELEASE_SIGNATURE, args);
    EXPECT_TRUE(out);
    return out ? *out : ProcessOutput{};
  }

  static constexpr const char* kOpenssl = "/usr/bin/openssl";
  fs::path dir_;
};

TEST_F(OpensslCrossCheck, OpensslSignaturesVerifyAndTamperingFails) {
  // Two lines use different separators: two spaces in one, space-asterisk in the other.
  write_file(path("SHA256SUMS"), std::string(64, 'd') + "  Zentravox-2.0.0-x64.pkg\n" + std::string(64, 'e') +
                                     " *Zentravox-2.0.0-universal.dmg\n");
  ASSERT_TRUE(openssl(
      {"dgst", "-sha256", "-sign", path("key.pem"), "-out", path("SHA256SUMS.sig"), path("SHA256SUMS")}));
  const auto list = read_file(path("SHA256SUMS"));
  const auto sig = read_file(path("SHA256SUMS.sig"));
  const auto key = read_file(path("pub.pem"));
  EXPECT_THAT(verify_release_signature(list, sig, key), IsOk());

  // The tool prints ok and exits 0 on success. On refusal it prints the full rejection text and
  // exits 1, and given only one path it exits 2.
  auto out = tool({path("SHA256SUMS"), path("SHA256SUMS.sig"), path("pub.pem")});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.stdout_bytes, "ok\n");

  auto tampered = sig;
  // Flipping the top bit of the last byte keeps the length but changes the value.
  tampered.back() ^= 0x80;
  write_file(path("tampered.sig"), tampered);
  out = tool({path("SHA256SUMS"), path("tampered.sig"), path("pub.pem")});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.stdout_bytes,
            std::string(kRejected) + "数字签名校验未通过（非官方发布者签名或内容已被篡改）\n");

  write_file(path("empty.sig"), "");
  out = tool({path("SHA256SUMS"), path("empty.sig"), path("pub.pem")});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.stdout_bytes, std::string(kRejected) + "缺少发布者签名文件\n");

  EXPECT_EQ(tool({path("SHA256SUMS")}).status, 2);
}

TEST_F(OpensslCrossCheck, ModPowEqualsRawRsaRecovery) {
  const auto key = parse_public_key_pem(read_file(path("pub.pem")));
  ASSERT_TRUE(key);
  const BigNat n = bignat_from_be_bytes(key->modulus);
  const BigNat e = bignat_from_be_bytes(key->exponent);
  // A fixed seed makes failures repeat.
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    std::string raw(key->modulus.size(), '\0');
    for (auto& c : raw) c = static_cast<char>(rng());
    raw[0] = 0x01;  // below the modulus, whose top byte is at least 0x80
    write_file(path("raw.bin"), raw);
    // With padding none, -verifyrecover returns raw^e mod n without any padding check, which is
    // the same operation bignat_mod_pow computes.
    ASSERT_TRUE(openssl({"pkeyutl", "-verifyrecover", "-pubin", "-inkey", path("pub.pem"), "-pkeyopt",
                         "rsa_padding_mode:none", "-in", path("raw.bin"), "-out", path("recovered.bin")}));
    const auto recovered = read_file(path("recovered.bin"));
    // Our result is padded to the modulus length, matching openssl's output width.
    const auto ours =
        bignat_to_be_bytes(bignat_mod_pow(bignat_from_be_bytes(bytes_of(raw)), e, n), raw.size());
    EXPECT_EQ(ours, bytes_of(recovered)) << round;
  }
}

}  // namespace
}  // namespace zx
