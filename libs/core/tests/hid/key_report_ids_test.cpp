/*
 * Checks which report ids count as carrying keys. report_has_key_fields is tested one field at a
 * time through a parameterised table. list_key_report_ids is tested on whole parsed descriptors.
 */
#include "hid/key_report_ids.hpp"

#include <gtest/gtest.h>

#include "hid/report_descriptor.hpp"
#include "hid_test_util.hpp"

namespace zx {
namespace {

using test::hex;

// Builds a field on the given page with 8-bit size and count 1 unless other values are given.
HidField field(uint32_t page, HidUsages usages, uint64_t size = 8, uint64_t count = 1) {
  HidField f;
  f.usage_page = page;
  f.usages = std::move(usages);
  f.report_size = size;
  f.report_count = count;
  return f;
}

using List = std::vector<uint32_t>;

struct FieldCase {
  const char* name;
  HidField field;
  bool carries_keys;
  // Makes gtest print the case name instead of the field's bytes when a case fails.
  friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

class KeyFields : public testing::TestWithParam<FieldCase> {};

TEST_P(KeyFields, Rule) {
  const std::vector<HidField> fields = {GetParam().field};
  EXPECT_EQ(report_has_key_fields(1, fields), GetParam().carries_keys);
}

// Page 12 fields count when they have a usage and non-zero size and count. Page 7 fields need a
// usage above 3, since 1-3 alone do not count. An inverted range holds no usage, and page 9
// buttons never count. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFields,
    testing::Values(FieldCase{"ConsumerList", field(12, List{0xE9}), true},
                    FieldCase{"ConsumerEmptyList", field(12, List{}), false},
                    FieldCase{"ConsumerRange", field(12, HidUsageRange{0, 0}), true},
                    FieldCase{"ConsumerSizeZero", field(12, List{0xE9}, 0, 1), false},
                    FieldCase{"ConsumerCountZero", field(12, List{0xE9}, 8, 0), false},
                    FieldCase{"KeyboardErrorUsagesOnly", field(7, List{1, 2, 3}), false},
                    FieldCase{"KeyboardListAboveThree", field(7, List{1, 4}), true},
                    FieldCase{"KeyboardRangeToThree", field(7, HidUsageRange{0, 3}), false},
                    FieldCase{"KeyboardRangeToFour", field(7, HidUsageRange{0, 4}), true},
                    FieldCase{"KeyboardInvertedRange", field(7, HidUsageRange{9, 5}), false},
                    FieldCase{"Buttons", field(9, HidUsageRange{1, 8}), false}),
    [](const auto& info) { return info.param.name; });

TEST(KeyReportIds, VendorReceiver) {
  const auto map = parse_report_descriptor(hex(test::kVendorReceiver));
  ASSERT_TRUE(map.has_value());
  // Ids 1 and 2 carry keys; the vendor reports 0xF8, 0xFC and 0xF9 do not.
  EXPECT_EQ(list_key_report_ids(*map), (std::set<uint8_t>{1, 2}));
}

TEST(KeyReportIds, MouseHasNone) {
  const auto map = parse_report_descriptor(hex(test::kMouse));
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(list_key_report_ids(*map).empty());
}

}  // namespace
}  // namespace zx
