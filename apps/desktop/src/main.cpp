#include "app/desktop_entry.hpp"

int main(int argc, char** argv) {
  return zx::desktop_main(argc, argv);
}
