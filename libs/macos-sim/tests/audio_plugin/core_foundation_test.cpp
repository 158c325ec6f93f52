// The CoreFoundation stand-in: reference counting that frees, exact string comparison and formatting,
// numbers, UUID identity and the bundle lookup.
#include "audio_plugin/core_foundation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using zx::macos_sim::cf_string_text;
using zx::macos_sim::live_cf_objects;

TEST(CoreFoundation, CreatedObjectsLiveUntilTheLastReleaseAndConstantsForever) {
  // Counts are compared against the number at the start, so the checks do not depend on objects
  // created earlier in the process.
  const long before = live_cf_objects();
  CFStringRef made = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("Item %d of %d"), 2, 4);
  EXPECT_EQ(cf_string_text(made), "Item 2 of 4");
  // The formatted string is one new counted object with retain count one, as the count of two
  // after one retain shows.
  EXPECT_EQ(live_cf_objects(), before + 1);
  CFRetain(made);
  EXPECT_EQ(CFGetRetainCount(made), 2);
  CFRelease(made);
  // After one release of two retains the object still lives; only the second release frees it and
  // brings the count back.
  EXPECT_EQ(live_cf_objects(), before + 1);
  CFRelease(made);
  EXPECT_EQ(live_cf_objects(), before);

  CFStringRef constant = CFSTR("same text");
  // Constant strings are interned: the same text gives the same object each time.
  EXPECT_EQ(constant, CFSTR("same text")) << "one object per constant text";
  // Releasing a constant, even more often than it was retained, leaves it usable; the boolean
  // constants behave the same way.
  CFRelease(constant);
  CFRelease(constant);
  EXPECT_EQ(cf_string_text(CFSTR("same text")), "same text");
  CFRelease(kCFBooleanTrue);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
}

TEST(CoreFoundation, StringComparisonIsExactByDefault) {
  struct Case {
    CFStringRef a;
    CFStringRef b;
    CFComparisonResult result;
  };
  // With flags 0 comparison is exact and case-sensitive: "Z" (90) sorts below "z" (122), and a
  // string that extends another sorts after it.
  const Case cases[] = {
      {CFSTR("Zentravox"), CFSTR("Zentravox"), kCFCompareEqualTo},
      {CFSTR("Zentravox"), CFSTR("zentravox"), kCFCompareLessThan},
      {CFSTR("b"), CFSTR("a"), kCFCompareGreaterThan},
      {CFSTR("ab"), CFSTR("a"), kCFCompareGreaterThan},
  };
  for (const auto& c : cases) EXPECT_EQ(CFStringCompare(c.a, c.b, 0), c.result);
  CFStringRef copy = CFStringCreateWithCString(nullptr, "Zentravox", kCFStringEncodingUTF8);
  // A created string equals the constant by content, although the two are different objects.
  EXPECT_TRUE(CFEqual(copy, CFSTR("Zentravox")));
  // Length 9 counts the characters only, without a terminator.
  EXPECT_EQ(CFStringGetLength(copy), 9);
  char small[9];
  // A buffer exactly as long as the text fails because the terminating NUL needs a tenth byte; the
  // ten-byte buffer below succeeds.
  EXPECT_FALSE(CFStringGetCString(copy, small, sizeof small, kCFStringEncodingUTF8)) << "no room for the NUL";
  char enough[10];
  EXPECT_TRUE(CFStringGetCString(copy, enough, sizeof enough, kCFStringEncodingUTF8));
  EXPECT_STREQ(enough, "Zentravox");
  CFRelease(copy);
}

TEST(CoreFoundation, NumbersConvertOnlyWhenTheValueFits) {
  const SInt32 seven = 7;
  // 1e12 is far above the SInt32 maximum of about 2.1e9 but fits in SInt64.
  const Float64 big = 1e12;
  const Float64 nan = std::nan("");
  CFNumberRef small = CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven);
  CFNumberRef large = CFNumberCreate(nullptr, kCFNumberFloat64Type, &big);
  CFNumberRef not_a_number = CFNumberCreate(nullptr, kCFNumberFloat64Type, &nan);
  SInt32 out32 = -1;
  SInt64 out64 = -1;
  EXPECT_TRUE(CFNumberGetValue(small, kCFNumberSInt32Type, &out32));
  EXPECT_EQ(out32, 7);
  // Conversion into a type too small reports failure instead of truncating.
  EXPECT_FALSE(CFNumberGetValue(large, kCFNumberSInt32Type, &out32));
  EXPECT_TRUE(CFNumberGetValue(large, kCFNumberSInt64Type, &out64));
  EXPECT_EQ(out64, 1'000'000'000'000);
  // NaN has no integer value, so the conversion fails as well.
  EXPECT_FALSE(CFNumberGetValue(not_a_number, kCFNumberSInt32Type, &out32));
  EXPECT_EQ(CFGetTypeID(small), CFNumberGetTypeID());
  for (CFNumberRef n : {small, large, not_a_number}) CFRelease(n);
}

TEST(CoreFoundation, UuidsCompareByTheirBytes) {
  // Constant UUIDs with the same sixteen bytes are one shared object, like constant strings.
  CFUUIDRef constant =
      CFUUIDGetConstantUUIDWithBytes(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(constant,
            CFUUIDGetConstantUUIDWithBytes(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
  // Creating a UUID from the constant's bytes gives a new object that differs by pointer but is
  // equal by value.
  CFUUIDRef made = CFUUIDCreateFromUUIDBytes(nullptr, CFUUIDGetUUIDBytes(constant));
  EXPECT_NE(made, constant);
  EXPECT_TRUE(CFEqual(made, constant));
  CFUUIDBytes other = CFUUIDGetUUIDBytes(constant);
  // Changing one of the sixteen bytes is enough to make the UUIDs unequal.
  other.byte15 = 0;
  CFUUIDRef different = CFUUIDCreateFromUUIDBytes(nullptr, other);
  EXPECT_FALSE(CFEqual(different, constant));
  CFRelease(made);
  CFRelease(different);
}

TEST(CoreFoundation, BundleResourcesAreFilesInTheRegisteredFolder) {
  // The process id in the folder name keeps concurrent test processes from sharing the folder.
  const auto folder = std::filesystem::temp_directory_path() / ("zx-cf-bundle-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "Contents" / "Resources");
  std::ofstream(folder / "Contents" / "Resources" / "Icon.icns") << "icns";
  // Before registration the identifier resolves to no bundle.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.example.test")), nullptr);
  zx::macos_sim::register_bundle("org.example.test", folder.string());
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("org.example.test"));
  ASSERT_NE(bundle, nullptr);
  CFURLRef url = CFBundleCopyResourceURL(bundle, CFSTR("Icon"), CFSTR("icns"), nullptr);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(cf_string_text(CFURLGetString(url)),
            "file://" + (folder / "Contents/Resources/Icon.icns").string());
  CFRelease(url);
  // A resource with no file gives null rather than a URL.
  EXPECT_EQ(CFBundleCopyResourceURL(bundle, CFSTR("Missing"), CFSTR("icns"), nullptr), nullptr);
  zx::macos_sim::register_bundle("org.example.test", "");
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.example.test")), nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
