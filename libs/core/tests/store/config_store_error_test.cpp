/*
 * Checks how ConfigStoreError shows each kind: Message text appears exactly as given, while Io and
 * Json text get a fixed English prefix. from_errno makes an Io error from a caller prefix followed
 * by errno_text. is_permission_error accepts EACCES, EROFS and EPERM, and rejects ENOENT and EIO.
 */
#include "store/config_store_error.hpp"
#include "base/errno_text.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(ConfigStoreError, DisplayFormPerKind) {
  EXPECT_EQ(ConfigStoreError::message("不支持的配置版本").display(), "不支持的配置版本");
  EXPECT_EQ(ConfigStoreError::io("disk full").display(), "configuration I/O error: disk full");
  EXPECT_EQ(ConfigStoreError::json("unexpected end").display(), "configuration JSON error: unexpected end");
  EXPECT_EQ(display_config_store_error(ConfigStoreError::io("x")), "configuration I/O error: x");
}

TEST(ConfigStoreError, FromErrnoCarriesSystemDescriptionAfterPrefix) {
  const auto error = ConfigStoreError::from_errno(ENOENT, "无法打开配置锁文件：");
  EXPECT_EQ(error.kind, ConfigStoreError::Kind::Io);
  EXPECT_EQ(error.text, "无法打开配置锁文件：" + errno_text(ENOENT));
  // The exact English wording is checked here on top of the errno_text comparison, so this line
  // depends on how the C library describes ENOENT.
  EXPECT_NE(error.text.find("No such file or directory"), std::string::npos);
}

TEST(ConfigStoreError, PermissionErrors) {
  EXPECT_TRUE(is_permission_error(EACCES));
  EXPECT_TRUE(is_permission_error(EROFS));
  EXPECT_TRUE(is_permission_error(EPERM));
  EXPECT_FALSE(is_permission_error(ENOENT));
  EXPECT_FALSE(is_permission_error(EIO));
}

}  // namespace
}  // namespace zx
