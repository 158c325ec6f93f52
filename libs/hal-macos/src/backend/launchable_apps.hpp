#pragma once

// The application bundles in the standard application folders, for pickers. Directories are only listed:
// no bundle is opened and the workspace is not asked.

#include <vector>

#include "backend/mac_ports.hpp"

namespace zx {

// "/Applications", "/System/Applications", "/System/Applications/Utilities" (under the backend's root) and
// "Applications" in HOME when it is set. Entries named "*.app" (case-sensitive, any file type) with a UTF-8
// stem, without this program's own bundle; one record per path, the first wins; sorted by the Unicode
// lower case of the name, equal names by path. Unreadable folders and entries are left out.
std::vector<InstalledApp> enumerate_launchable_apps(const MacPorts& ports);

}  // namespace zx
