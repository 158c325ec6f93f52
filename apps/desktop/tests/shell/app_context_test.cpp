/*
 * build_app_context is expected to declare exactly the "main" and "hud" windows with fixed sizes
 * and flags, together with the product name, version, identifier and capability list. It also
 * carries a drawn 32×32 RGBA default icon. Each test builds a fresh context and reads windows
 * through a label lookup.
 */
#include "shell/app_context.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

// On a missing label it records a failure but returns a static default, so the caller gets a valid
// reference and the test carries on.
const WindowDeclaration& window(const AppContext& context, std::string_view label) {
  for (const auto& w : context.windows) {
    if (w.label == label) return w;
  }
  ADD_FAILURE() << "no window " << label;
  static const WindowDeclaration none;
  return none;
}

TEST(AppContext, MainWindowIsLargeWithAFloorAndShown) {
  const auto context = build_app_context();
  const auto& main = window(context, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Zentravox");
  EXPECT_EQ(main.size, (LogicalSize{1280, 840}));
  EXPECT_EQ(main.min_size, (LogicalSize{1160, 700}));
  EXPECT_TRUE(main.visible && main.focusable && main.resizable && main.decorations);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar);
}

TEST(AppContext, HudIsHiddenTransparentUndecoratedUnfocusableAndOnTop) {
  const auto context = build_app_context();
  const auto& hud = window(context, "hud");
  EXPECT_EQ(hud.url, "index.html#hud");
  EXPECT_EQ(hud.title, "Zentravox HUD");
  EXPECT_EQ(hud.size, (LogicalSize{560, 420}));
  EXPECT_EQ(hud.min_size, std::nullopt);
  EXPECT_FALSE(hud.visible || hud.focusable || hud.decorations || hud.resizable);
  EXPECT_TRUE(hud.transparent && hud.always_on_top && hud.skip_taskbar);
}

TEST(AppContext, PackageFactsAndTheWindowIcon) {
  const auto context = build_app_context();
  EXPECT_EQ(context.product_name, "Zentravox");
  EXPECT_EQ(context.version, "1.0.0");
  EXPECT_EQ(context.identifier, "org.zentravox.desktop");
  EXPECT_EQ(context.capabilities, (std::vector<std::string>{"main", "hud"}));
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32U);
  EXPECT_EQ(context.default_window_icon->height, 32U);
  // 32 × 32 pixels × 4 bytes gives 4096 bytes.
  ASSERT_EQ(context.default_window_icon->rgba.size(), 32U * 32U * 4U);
  // Transparent corners, an opaque middle: a drawn icon, not an empty buffer.
  EXPECT_EQ(context.default_window_icon->rgba[3], 0);
  // Byte 3 is the alpha of pixel (0,0), and (16·32+16)·4+3 = 2115 is the alpha of the centre pixel
  // (16,16).
  EXPECT_EQ(context.default_window_icon->rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
}  // namespace zx
