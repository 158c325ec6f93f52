// zentravox-cli: views and edits the Zentravox configuration from a terminal or a script.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_entry.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return zx::run_cli(args, std::cout, std::cerr);
}
