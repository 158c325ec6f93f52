// phone-qr-tool: reads one text per line on standard input and prints, per line, a JSON object with the
// QR symbol our encoder makes of it: {"version", "mask", "rows": ["0101…", …], "svg"}, or {"svg": ""}
// when it fits no version.

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "json/json_writer.hpp"
#include "pairing/qr_code.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json out = nlohmann::json::object();
    if (auto symbol = zx::encode_qr(line)) {
      out["version"] = symbol->version;
      out["mask"] = symbol->mask;
      nlohmann::json rows = nlohmann::json::array();
      for (int r = 0; r < symbol->size; ++r) {
        std::string row;
        for (int c = 0; c < symbol->size; ++c) row.push_back(symbol->dark(r, c) ? '1' : '0');
        rows.push_back(row);
      }
      out["rows"] = rows;
      out["svg"] = zx::qr_svg(*symbol);
    } else {
      out["svg"] = "";
    }
    std::cout << zx::json_to_compact(out) << std::endl;
  }
  return 0;
}
