// Every property of every object, read as a host reads it: presence, settability, size, value, the
// answer for a buffer one byte short (lists cut to whole entries, values refused), and the properties
// that objects must not have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "plugin_fixture.hpp"

namespace zx::audio::testing {
namespace {

using Bytes = std::vector<UInt8>;
using Expected = std::variant<UInt32, std::vector<UInt32>, std::string, Float32, Float64, Bytes>;

template <typename T>
Bytes bytes_of(const T& value) {
  Bytes out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}
template <typename T>
Bytes bytes_of_list(std::initializer_list<T> values) {
  Bytes out;
  for (const auto& v : values) {
    const Bytes one = bytes_of(v);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

AudioStreamBasicDescription format_48k() {
  return {48000.0, four_cc("lpcm"), 9, 8, 1, 8, 2, 32, 0};
}
Bytes ranged_formats() {
  const AudioStreamRangedDescription one{format_48k(), {48000.0, 48000.0}};
  return bytes_of_list({one, one});
}
Bytes stereo_layout() {
  struct Layout {
    UInt32 tag, bitmap, count;
    AudioChannelDescription descriptions[2];
  } layout{0, 0, 2, {{1, 0, {0, 0, 0}}, {2, 0, {0, 0, 0}}}};
  static_assert(sizeof(Layout) == 52);
  return bytes_of(layout);
}

struct Row {
  AudioObjectID object;
  const char* selector;
  const char* scope;
  UInt32 element;
  Expected value;
  bool settable;
  bool is_list;  // a list of equal entries (cut to whole entries) rather than one value
};

// Bytes of one entry of a list property.
std::size_t entry_size(const Row& row) {
  if (std::holds_alternative<std::vector<UInt32>>(row.value)) return 4;
  const std::string selector = row.selector;
  if (selector == "cust") return sizeof(AudioServerPlugInCustomPropertyInfo);
  if (selector == "nsr#") return sizeof(AudioValueRange);
  return sizeof(AudioStreamRangedDescription);
}

constexpr const char* kGlob = "glob";
constexpr const char* kIn = "inpt";
constexpr const char* kOut = "outp";
constexpr const char* kThru = "ptru";

std::vector<Row> all_rows() {
  using L = std::vector<UInt32>;
  const UInt32 aobj = four_cc("aobj");
  const AudioServerPlugInCustomPropertyInfo custom{four_cc("PCst"), four_cc("cfst"), four_cc("cfst")};
  std::vector<Row> rows = {
      // Plug-in.
      {1, "bcls", kGlob, 0, aobj, false, false},
      {1, "clas", kGlob, 0, four_cc("aplg"), false, false},
      {1, "stdv", kGlob, 0, 0u, false, false},
      {1, "lmak", kGlob, 0, std::string("Zentravox"), false, false},
      {1, "ownd", kGlob, 0, L{2, 3}, false, true},
      {1, "box#", kGlob, 0, L{2}, false, true},
      {1, "dev#", kGlob, 0, L{3}, false, true},
      {1, "rsrc", kGlob, 0, std::string(""), false, false},
      {1, "cust", kGlob, 0, bytes_of(custom), false, true},
      // Box.
      {2, "bcls", kGlob, 0, aobj, false, false},
      {2, "clas", kGlob, 0, four_cc("abox"), false, false},
      {2, "stdv", kGlob, 0, 1u, false, false},
      {2, "lnam", kGlob, 0, std::string("Zentravox Audio"), true, false},
      {2, "lmod", kGlob, 0, std::string("Zentravox Microphone"), false, false},
      {2, "lmak", kGlob, 0, std::string("Zentravox"), false, false},
      {2, "ownd", kGlob, 0, L{}, false, true},
      {2, "iden", kGlob, 0, 0u, true, false},
      {2, "snum", kGlob, 0, std::string("00000001"), false, false},
      {2, "fwvn", kGlob, 0, std::string("1.0"), false, false},
      {2, "buid", kGlob, 0, std::string("ZentravoxAudioBox_UID"), false, false},
      {2, "tran", kGlob, 0, four_cc("virt"), false, false},
      {2, "bhau", kGlob, 0, 1u, false, false},
      {2, "bhvi", kGlob, 0, 0u, false, false},
      {2, "bhmi", kGlob, 0, 0u, false, false},
      {2, "bpro", kGlob, 0, 0u, false, false},
      {2, "bxon", kGlob, 0, 1u, true, false},
      {2, "bxof", kGlob, 0, 0u, false, false},
      {2, "bdv#", kGlob, 0, L{3}, false, true},
      // Device.
      {3, "bcls", kGlob, 0, aobj, false, false},
      {3, "clas", kGlob, 0, four_cc("adev"), false, false},
      {3, "stdv", kGlob, 0, 1u, false, false},
      {3, "lnam", kGlob, 0, std::string("Zentravox Microphone"), false, false},
      {3, "lmak", kGlob, 0, std::string("Zentravox"), false, false},
      {3, "uid ", kGlob, 0, std::string("ZentravoxAudioDevice_UID"), false, false},
      {3, "muid", kGlob, 0, std::string("ZentravoxAudioDevice_ModelUID"), false, false},
      {3, "tran", kGlob, 0, four_cc("virt"), false, false},
      {3, "akin", kGlob, 0, L{3}, false, true},
      {3, "clkd", kGlob, 0, 0u, false, false},
      {3, "livn", kGlob, 0, 1u, false, false},
      {3, "goin", kGlob, 0, 0u, false, false},
      {3, "dflt", kIn, 0, 1u, false, false},
      {3, "dflt", kOut, 0, 1u, false, false},
      {3, "sflt", kIn, 0, 1u, false, false},
      {3, "sflt", kOut, 0, 1u, false, false},
      {3, "ltnc", kIn, 0, 1024u, false, false},
      {3, "ltnc", kOut, 0, 0u, false, false},
      {3, "saft", kIn, 0, 0u, false, false},
      {3, "saft", kOut, 0, 0u, false, false},
      {3, "stm#", kGlob, 0, L{4, 8}, false, true},
      {3, "stm#", kIn, 0, L{4}, false, true},
      {3, "stm#", kOut, 0, L{8}, false, true},
      {3, "stm#", kThru, 0, L{}, false, true},
      {3, "ownd", kGlob, 0, L{4, 8}, false, true},
      {3, "ownd", kIn, 0, L{4}, false, true},
      {3, "ownd", kOut, 0, L{8}, false, true},
      {3, "ownd", kThru, 0, L{8}, false, true},
      {3, "ctrl", kGlob, 0, L{}, false, true},
      {3, "nsrt", kGlob, 0, 48000.0, true, false},
      {3, "nsr#", kGlob, 0, bytes_of_list({AudioValueRange{48000, 48000}, AudioValueRange{48000, 48000}}),
       false, true},
      {3, "hidn", kGlob, 0, 0u, false, false},
      {3, "dch2", kIn, 0, L{1, 2}, false, false},
      {3, "dch2", kOut, 0, L{1, 2}, false, false},
      {3, "srnd", kIn, 0, stereo_layout(), false, false},
      {3, "srnd", kOut, 0, stereo_layout(), false, false},
      {3, "lchn", kGlob, 0, std::string("Main"), false, false},
      {3, "lchn", kGlob, 1, std::string("Left"), false, false},
      {3, "lchn", kGlob, 2, std::string("Right"), false, false},
      {3, "ring", kGlob, 0, 16384u, false, false},
  };
  // Streams.
  for (auto [id, name, direction, terminal] : {std::tuple{4u, "Zentravox Microphone", 1u, four_cc("micr")},
                                               std::tuple{8u, "Zentravox Audio Feed", 0u, four_cc("spkr")}}) {
    const std::vector<Row> stream = {
        {id, "bcls", kGlob, 0, aobj, false, false},
        {id, "clas", kGlob, 0, four_cc("astr"), false, false},
        {id, "stdv", kGlob, 0, 3u, false, false},
        {id, "lnam", kGlob, 0, std::string(name), false, false},
        {id, "ownd", kGlob, 0, L{}, false, true},
        {id, "sact", kGlob, 0, 1u, true, false},
        {id, "sdir", kGlob, 0, direction, false, false},
        {id, "term", kGlob, 0, terminal, false, false},
        {id, "schn", kGlob, 0, 1u, false, false},
        {id, "ltnc", kGlob, 0, 0u, false, false},
        {id, "sfmt", kGlob, 0, bytes_of(format_48k()), true, false},
        {id, "pft ", kGlob, 0, bytes_of(format_48k()), true, false},
        {id, "sfma", kGlob, 0, ranged_formats(), false, true},
        {id, "pfta", kGlob, 0, ranged_formats(), false, true},
    };
    rows.insert(rows.end(), stream.begin(), stream.end());
  }
  // Controls.
  const std::pair<AudioObjectID, const char*> scopes[] = {
      {5, "inpt"}, {6, "inpt"}, {7, "inpt"}, {9, "outp"}, {10, "outp"}, {11, "outp"}, {12, "ptru"}};
  for (auto [id, scope] : scopes) {
    const UInt32 scope_value = code(scope);
    const bool volume = id == 5 || id == 9;
    const bool mute = id == 6 || id == 10;
    const UInt32 cls = volume     ? four_cc("vlme")
                       : mute     ? four_cc("mute")
                       : id == 12 ? four_cc("dest")
                                  : four_cc("dsrc");
    const UInt32 base = volume ? four_cc("lvel") : mute ? four_cc("togl") : four_cc("slct");
    const std::vector<Row> common = {
        {id, "bcls", kGlob, 0, base, false, false},        {id, "clas", kGlob, 0, cls, false, false},
        {id, "stdv", kGlob, 0, 3u, false, false},          {id, "ownd", kGlob, 0, L{}, false, true},
        {id, "cscp", kGlob, 0, scope_value, false, false}, {id, "celm", kGlob, 0, 0u, false, false},
    };
    rows.insert(rows.end(), common.begin(), common.end());
    if (volume) {
      rows.push_back({id, "lcsv", kGlob, 0, 0.0f, true, false});
      rows.push_back({id, "lcdv", kGlob, 0, -96.0f, true, false});
      rows.push_back({id, "lcdr", kGlob, 0, bytes_of(AudioValueRange{-96.0, 6.0}), false, false});
    } else if (mute) {
      rows.push_back({id, "bcvl", kGlob, 0, 0u, true, false});
    } else {
      rows.push_back({id, "scai", kGlob, 0, L{0, 1, 2, 3}, false, true});
      rows.push_back({id, "scci", kGlob, 0, 0u, true, false});
    }
  }
  return rows;
}

Bytes expected_bytes(const Expected& value) {
  return std::visit(
      [](const auto& v) -> Bytes {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::vector<UInt32>>) {
          Bytes out(v.size() * 4);
          if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
          return out;
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return v;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Bytes(8);  // a reference: compared as text instead
        } else {
          return bytes_of(v);
        }
      },
      value);
}

std::string describe(const Row& row) {
  return "object " + std::to_string(row.object) + " '" + row.selector + "' scope '" + row.scope +
         "' element " + std::to_string(row.element);
}

class PropertyTable : public PluginTest {};

TEST_F(PropertyTable, EveryRowHasItsSizeValueSettabilityAndTruncation) {
  for (const Row& row : all_rows()) {
    SCOPED_TRACE(describe(row));
    const auto address = FakeHost::address(code(row.selector), code(row.scope), row.element);
    EXPECT_TRUE(ops().HasProperty(driver(), row.object, 0, &address));
    EXPECT_EQ(host().settable(row.object, address), row.settable);
    const Bytes want = expected_bytes(row.value);
    ASSERT_EQ(host().size_of(row.object, address), UInt32(want.size()));

    if (const auto* text = std::get_if<std::string>(&row.value)) {
      EXPECT_EQ(host().get_string(row.object, address), *text);
    } else {
      Bytes got(want.size() + 8, 0xEE);
      UInt32 written = 0;
      ASSERT_EQ(host().get_raw(row.object, address, got.data(), UInt32(got.size()), &written), 0);
      ASSERT_EQ(written, want.size());
      got.resize(written);
      EXPECT_EQ(got, want);
    }

    // One byte short: a list loses its last entry, a value is refused.
    if (want.empty()) continue;
    Bytes shorter(want.size() + 8);
    UInt32 written = 12345;
    const OSStatus status =
        host().get_raw(row.object, address, shorter.data(), UInt32(want.size() - 1), &written);
    if (row.is_list) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(written, want.size() - entry_size(row));
    } else {
      EXPECT_EQ(status, kAudioHardwareBadPropertySizeError);
      EXPECT_EQ(written, 12345u) << "nothing is written on an error";
    }
  }
}

TEST_F(PropertyTable, ObjectsDoNotHaveOtherObjectsProperties) {
  struct Absent {
    AudioObjectID object;
    const char* selector;
    const char* scope;
  };
  const Absent absent[] = {
      {1, "lnam", kGlob}, {1, "nsrt", kGlob}, {2, "uid ", kGlob}, {2, "dev#", kGlob}, {3, "dflt", kGlob},
      {3, "ltnc", kGlob}, {3, "dflt", kThru}, {3, "srnd", kGlob}, {3, "bxon", kGlob}, {4, "nsrt", kGlob},
      {4, "cscp", kGlob}, {5, "bcvl", kGlob}, {6, "lcsv", kGlob}, {7, "lcsv", kGlob}, {12, "bcvl", kGlob},
      {9, "scci", kGlob}, {3, "zzzz", kGlob}, {1, "PCsu", kGlob},
  };
  for (const auto& a : absent) {
    SCOPED_TRACE(std::to_string(a.object) + " " + a.selector + " " + a.scope);
    const auto address = FakeHost::address(code(a.selector), code(a.scope));
    EXPECT_FALSE(ops().HasProperty(driver(), a.object, 0, &address));
    EXPECT_EQ(status_of(host().settable(a.object, address)), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(status_of(host().size_of(a.object, address)), kAudioHardwareUnknownPropertyError);
    UInt32 value = 0, written = 0;
    EXPECT_EQ(host().get_raw(a.object, address, &value, 4, &written), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(host().set(a.object, address, value), kAudioHardwareUnknownPropertyError);
  }
}

TEST_F(PropertyTable, ElementNamesExistForThreeElementsAndReadUnknownBeyond) {
  const auto third = FakeHost::address(four_cc("lchn"), four_cc("glob"), 3);
  EXPECT_FALSE(ops().HasProperty(driver(), 3, 0, &third));
  EXPECT_EQ(host().get_string(3, third), "unknown");
}

TEST_F(PropertyTable, UnknownObjectsAndNullPointersAreRefused) {
  const auto a = FakeHost::address(four_cc("bcls"));
  UInt32 value = 0, written = 0;
  Boolean flag = 0;
  for (AudioObjectID object : {0u, 13u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(ops().HasProperty(driver(), object, 0, &a));
    EXPECT_EQ(ops().IsPropertySettable(driver(), object, 0, &a, &flag), kAudioHardwareBadObjectError);
    EXPECT_EQ(ops().GetPropertyDataSize(driver(), object, 0, &a, 0, nullptr, &value),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(ops().GetPropertyData(driver(), object, 0, &a, 0, nullptr, 4, &written, &value),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(ops().SetPropertyData(driver(), object, 0, &a, 0, nullptr, 4, &value),
              kAudioHardwareBadObjectError);
  }
  const OSStatus nope = kAudioHardwareIllegalOperationError;
  EXPECT_FALSE(ops().HasProperty(driver(), 1, 0, nullptr));
  EXPECT_EQ(ops().IsPropertySettable(driver(), 1, 0, nullptr, &flag), nope);
  EXPECT_EQ(ops().IsPropertySettable(driver(), 1, 0, &a, nullptr), nope);
  EXPECT_EQ(ops().GetPropertyDataSize(driver(), 1, 0, nullptr, 0, nullptr, &value), nope);
  EXPECT_EQ(ops().GetPropertyDataSize(driver(), 1, 0, &a, 0, nullptr, nullptr), nope);
  EXPECT_EQ(ops().GetPropertyData(driver(), 1, 0, &a, 0, nullptr, 4, nullptr, &value), nope);
  EXPECT_EQ(ops().GetPropertyData(driver(), 1, 0, &a, 0, nullptr, 4, &written, nullptr), nope);
  EXPECT_EQ(ops().SetPropertyData(driver(), 2, 0, &a, 0, nullptr, 4, nullptr), nope);
}

TEST_F(PropertyTable, UidTranslationIsExactAndNeedsAStringQualifier) {
  struct Case {
    const char* name;
    const char* selector;
    CFStringRef uid;
    UInt32 qualifier_size;
    UInt32 data_size;
    OSStatus status;
    UInt32 object;
  };
  const Case cases[] = {
      {"device uid", "uidd", CFSTR("ZentravoxAudioDevice_UID"), 8, 4, 0, 3},
      {"device uid, other case", "uidd", CFSTR("zentravoxaudiodevice_uid"), 8, 4, 0, 0},
      {"box uid on device lookup", "uidd", CFSTR("ZentravoxAudioBox_UID"), 8, 4, 0, 0},
      {"box uid", "uidb", CFSTR("ZentravoxAudioBox_UID"), 8, 4, 0, 2},
      {"box uid, trailing blank", "uidb", CFSTR("ZentravoxAudioBox_UID "), 8, 4, 0, 0},
      {"short qualifier", "uidd", CFSTR("ZentravoxAudioDevice_UID"), 4, 4, kAudioHardwareBadPropertySizeError,
       99},
      {"short data", "uidd", CFSTR("ZentravoxAudioDevice_UID"), 8, 3, kAudioHardwareBadPropertySizeError, 99},
      {"null string", "uidd", nullptr, 8, 4, kAudioHardwareIllegalOperationError, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UInt32 object = 99, written = 0;
    CFStringRef qualifier = c.uid;
    EXPECT_EQ(host().get_raw(1, FakeHost::address(code(c.selector)), &object, c.data_size, &written,
                             c.qualifier_size, &qualifier),
              c.status);
    EXPECT_EQ(object, c.object);
  }
  UInt32 object = 0, written = 0;
  EXPECT_EQ(host().get_raw(1, FakeHost::address(four_cc("uidd")), &object, 4, &written, 0, nullptr),
            kAudioHardwareBadPropertySizeError);
}

TEST_F(PropertyTable, SelectorItemNamesCoverItemsZeroToThree) {
  for (AudioObjectID control : {7u, 11u, 12u}) {
    for (UInt32 item = 0; item < 4; ++item) {
      EXPECT_EQ(host().get_string(control, FakeHost::address(four_cc("scin")), 4, &item),
                "Data Source Item " + std::to_string(item));
    }
    const UInt32 four = 4;
    EXPECT_EQ(status_of(host().get_string(control, FakeHost::address(four_cc("scin")), 4, &four)),
              kAudioHardwareIllegalOperationError);
    const UInt64 wide_item = 2;
    EXPECT_EQ(status_of(host().get_string(control, FakeHost::address(four_cc("scin")), 8, &wide_item)),
              kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(status_of(host().get_string(control, FakeHost::address(four_cc("scin")))),
              kAudioHardwareBadPropertySizeError);
  }
}

TEST_F(PropertyTable, CustomPropertyAnswersItsTextAndLogsTheQualifier) {
  CFStringRef key = CFSTR("asked-for");
  const auto a = FakeHost::address(four_cc("PCst"));
  EXPECT_EQ(host().size_of(1, a, 8, &key), 8u);
  EXPECT_EQ(host().get_string(1, a, 8, &key), "ZentravoxAudio PlugIn Custom Property");
  EXPECT_EQ(status_of(host().get_string(1, a)), kAudioHardwareBadPropertySizeError);
  const auto lines = zx::macos_sim::os_log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "asked-for");
  EXPECT_EQ(lines[1].text, "asked-for");
}

TEST_F(PropertyTable, ConversionsClampTheirInputInPlace) {
  struct Case {
    const char* selector;
    Float32 in;
    Float32 out;
  };
  const Float32 nan = std::numeric_limits<Float32>::quiet_NaN();
  const Case cases[] = {
      {"lcsd", 0.0f, -96.0f},  {"lcsd", 1.0f, 6.0f},  {"lcsd", 0.5f, -70.5f}, {"lcsd", 2.0f, 6.0f},
      {"lcsd", -1.0f, -96.0f}, {"lcsd", nan, -96.0f}, {"lcds", -96.0f, 0.0f}, {"lcds", 6.0f, 1.0f},
      {"lcds", -200.0f, 0.0f}, {"lcds", 50.0f, 1.0f}, {"lcds", nan, 0.0f},    {"lcds", -70.5f, 0.5f},
  };
  for (AudioObjectID control : {5u, 9u}) {
    for (const auto& c : cases) {
      Float32 value = c.in;
      UInt32 written = 0;
      EXPECT_EQ(host().get_raw(control, FakeHost::address(code(c.selector)), &value, 4, &written), 0);
      EXPECT_FLOAT_EQ(value, c.out) << c.selector << " " << c.in;
    }
  }
}

}  // namespace
}  // namespace zx::audio::testing
