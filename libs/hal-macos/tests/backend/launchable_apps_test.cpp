/*
 * Tests how the backend lists installed applications. It reads the top level of /Applications,
 * /System/Applications, its Utilities folder and the home folder's Applications, all under the
 * stub root. It keeps entries whose names end exactly in .app and reports each with the name minus
 * the extension, the path and the source "applications". The fixture builds folders and one-byte
 * files in a temporary root and points the workspace's home at a folder inside it.
 */
#include "backend/launchable_apps.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "mac_backend_fixture.hpp"

namespace zx::testing {
namespace {

class LaunchableAppsTest : public MacBackendTest {
 protected:
  void bundle(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder / name);
  }
  void file(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    // A one-character file, so the entry exists as a regular file rather than a folder.
    std::ofstream(folder / name).put('x');
  }
  std::filesystem::path root() const { return stubs.root(); }
  std::filesystem::path home() const { return stubs.root() / "home"; }
};

TEST_F(LaunchableAppsTest, FoldersEntriesOrderAndDuplicates) {
  const auto apps = root() / "Applications";
  bundle(apps, "Safari.app");
  bundle(apps, "safari.app");  // case-only difference: both, ordered by path
  bundle(apps, "Éclair.app");
  bundle(apps, "zentravox.app");  // the program's own bundle
  bundle(apps, "X.APP");          // extension compared exactly
  file(apps, "Plain.app");        // a plain file counts
  bundle(apps, "Folder");
  bundle(apps / "Folder", "Nested.app");   // no recursion
  file(apps, std::string("Bad\xff.app"));  // stem not UTF-8
  bundle(root() / "System/Applications", "Notes.app");
  bundle(root() / "System/Applications/Utilities", "Terminal.app");
  bundle(home() / "Applications", "Safari.app");  // same name, other folder: listed again
  workspace->set_home_directory(home().string());

  std::vector<std::pair<std::string, std::string>> got;
  for (const InstalledApp& a : backend->enumerate_launchable_apps()) {
    EXPECT_EQ(a.source, "applications");
    // Paths are compared after cutting off the temporary root, so the expectation holds wherever
    // the root lies.
    got.emplace_back(a.name, a.path.substr(root().string().size()));
  }
  // The list is ordered by name ignoring ASCII case, with equal names ordered by path. Éclair
  // comes last because its first byte is above ASCII. The program's own bundle, X.APP, Folder,
  // Nested.app and the non-UTF-8 name are absent.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"Notes", "/System/Applications/Notes.app"},
                     {"Plain", "/Applications/Plain.app"},
                     {"Safari", "/Applications/Safari.app"},
                     {"safari", "/Applications/safari.app"},
                     {"Safari", "/home/Applications/Safari.app"},
                     {"Terminal", "/System/Applications/Utilities/Terminal.app"},
                     {"Éclair", "/Applications/Éclair.app"},
                 }));
}

TEST_F(LaunchableAppsTest, WithoutHomeOnlyTheSystemFolders) {
  bundle(root() / "Applications", "A.app");
  bundle(home() / "Applications", "B.app");
  // With no home, only the system folders are read, so B.app is not found.
  workspace->set_home_directory(std::nullopt);
  const auto list = backend->enumerate_launchable_apps();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "A");
  workspace->set_home_directory((root() / "missing").string());  // an unreadable folder only shortens it
  EXPECT_EQ(backend->enumerate_launchable_apps().size(), 1u);
}

}  // namespace
}  // namespace zx::testing
