#pragma once

// Paths of the checkout and of the build tree that tests and their helpers read. Each target that uses one
// gets `-DNAME=zx_path_NAME` and a generated source defining the value (cmake: zx_build_paths): a path
// in every compile line would make a clone in another folder miss the compiler cache for every test.

extern const char* const zx_path_ZX_SOURCE_DIR;
extern const char* const zx_path_ZX_TEST_DIR;
extern const char* const zx_path_ZX_CLI_PROGRAM;
extern const char* const zx_path_ZX_DESKTOP_PROGRAM;
extern const char* const zx_path_ZX_WEB_DIST;
extern const char* const zx_path_ZX_BLE_TRACE_DIR;
extern const char* const zx_path_ZX_STORE_CRASH_SAVER;
extern const char* const zx_path_ZX_RAVELCAP_PROGRAM;
extern const char* const zx_path_ZX_MAC_HELPER_PROGRAM;
extern const char* const zx_path_ZX_HELPER_TEST_DAEMON;
