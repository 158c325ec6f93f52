// helper-test-daemon: the helper daemon at locations a test chooses, with a console user it names.
// For tests only; never installed.
//   helper-test-daemon --socket PATH --install-dir DIR --log-dir DIR --console-uid N [--owner-uid N]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console_user/console_user.hpp"
#include "mac_helper/helper_config.hpp"
#include "mac_helper/helper_main.hpp"

namespace {

// Accepts 1 to 10 ASCII digits with no sign or spaces; the value is gathered in unsigned long and
// anything above 0xFFFFFFFF, such as 4294967296, is refused.
bool parse_uid(std::string_view text, unsigned& out) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > 0xFFFFFFFFul) return false;
  out = static_cast<unsigned>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zx::HelperConfig config;
  std::optional<unsigned> console_uid;
  bool have_socket = false;
  bool have_install = false;
  bool have_log = false;
  // Arguments are read as name-value pairs; i + 1 < argc stops before a trailing name with no
  // value, which the even argc check below then rejects.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    unsigned uid = 0;
    if (name == "--socket") {
      config.socket_path = value;
      have_socket = true;
    } else if (name == "--install-dir") {
      config.install_dir = value;
      have_install = true;
    } else if (name == "--log-dir") {
      config.log_dir = value;
      have_log = true;
    } else if (name == "--console-uid" && parse_uid(value, uid)) {
      console_uid = uid;
    } else if (name == "--owner-uid" && parse_uid(value, uid)) {
      config.owner_uid = uid;
    } else {
      std::fprintf(stderr, "helper-test-daemon: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  // The three locations and the console uid are required; owner_uid stays 0 unless given.
  if (argc % 2 == 0 || !have_socket || !have_install || !have_log || !console_uid) {
    std::fprintf(stderr,
                 "usage: helper-test-daemon --socket PATH --install-dir DIR --log-dir DIR --console-uid N "
                 "[--owner-uid N]\n");
    return 2;
  }
  // helper_main gets no arguments here, so this daemon never takes the "--smoke" path.
  const zx::ConsoleUserTwin console(console_uid);
  return zx::helper_main({}, config, console);
}
