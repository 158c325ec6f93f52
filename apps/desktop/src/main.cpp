#include "app/desktop_entry.hpp"
#include "app/quit_signals.hpp"

namespace {

// Runs before the initialisers of every library the program loads: one of them (WebKit) starts a thread
// there, and a SIGTERM the kernel hands to that thread before our handler exists would end the process
// without its exit sequence.
void install_quit_signals_first(int, char**, char**) {
  zx::install_quit_signal_handlers();
}

}  // namespace

__attribute__((section(".preinit_array"),
               used)) void (*const zx_preinit_quit_signals)(int, char**, char**) = install_quit_signals_first;

int main(int argc, char** argv) {
  return zx::desktop_main(argc, argv);
}
