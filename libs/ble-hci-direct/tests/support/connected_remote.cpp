/*
 * Builds, on first use, one shared rig per process with a simulated remote attached, aborting if
 * the dongle fails to open.
 */
#include "support/connected_remote.hpp"

#include <cstdlib>

namespace zx::testing {

ProcessRemote& process_remote() {
  static ProcessRemote* the_remote = [] {
    auto* r = new ProcessRemote;
    if (!r->rig.open().empty()) std::abort();
    r->remote = SimRemote::attach(*r->rig.sim, r->rig.clock);
    remove_at_exit(r->rig.dir.path());
    return r;
  }();
  return *the_remote;
}

}  // namespace zx::testing
