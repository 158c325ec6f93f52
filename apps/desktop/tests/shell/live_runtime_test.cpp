#include "shell/live_runtime.hpp"

#include <sys/stat.h>

#include <fstream>

#include "support/desktop_fixture.hpp"

namespace zx {
namespace {

class ExportFileMode : public DesktopFixture {};

// What the window exports (a backup of the library, a panel file) is no more readable than the library:
// owner-only while "remotes.json" (or what its link names) is.
TEST_F(ExportFileMode, FollowsTheLibrarysGroupAndOtherBits) {
  struct Case {
    const char* name;
    std::optional<mode_t> library;  // none: no file
    bool linked;
    mode_t exported;
  };
  const Case cases[] = {
      {"owner-only", 0600, false, 0600},      {"owner-only behind a link", 0600, true, 0600},
      {"owner read-only", 0400, false, 0600}, {"group-readable", 0640, false, 0644},
      {"world-readable", 0644, false, 0644},  {"no library yet", std::nullopt, false, 0644},
  };
  const auto config = dir_ / "config";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(config / "remotes.json");
    std::filesystem::remove_all(dir_ / "dotfiles");
    if (c.library) {
      const auto file = c.linked ? dir_ / "dotfiles" / "remotes.json" : config / "remotes.json";
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << "{}";
      ASSERT_EQ(::chmod(file.c_str(), *c.library), 0);
      if (c.linked) std::filesystem::create_symlink(file, config / "remotes.json");
    }
    EXPECT_EQ(export_file_mode(*runtime_), c.exported);
  }
}

}  // namespace
}  // namespace zx
