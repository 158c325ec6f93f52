/*
 * Converts the bond store between its JSON text and BleBondStore, and loads and saves it on disk.
 * Parsing runs parse_json_marking_duplicates, then read_store, read_record and read_layout walk
 * the tree, checking each object with check_object. Each nested failure gains an " in `key`"
 * suffix, so the final message names the path to the bad value. Writing goes the other way through
 * a pretty JsonWriter that emits every layout field, so a saved store reads back equal.
 * save_bond_store writes the text to a fresh exclusive temporary file in the target's folder and
 * renames it over the target.
 */
#include "bonds/bond_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "base/errno_text.hpp"
#include "base/file_read.hpp"
#include "base/try.hpp"
#include "base/unique_fd.hpp"
#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "messages/ble_messages.hpp"
#include "store/atomic_file.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

using Json = nlohmann::json;
using Error = std::unexpected<std::string>;
// Size limit handed to read_regular_file when loading: 16 × 1024 × 1024 bytes.
constexpr std::size_t kBondFileLimit = 16 * 1024 * 1024;
// How many temporary names save_bond_store tries before failing with kBondTempExhausted.
constexpr int kTempAttempts = 16;

// Shared by every save in the process, including concurrent ones on other threads; fetch_add gives
// each attempt its own number, and the pid in the name separates processes.
std::atomic<std::uint64_t> temp_counter{0};

// Appends the field name to a reader's error. Wrappers stack, so a bad ediv inside a record ends
// as "… in `ediv` in `bonds`".
template <typename T>
std::expected<T, std::string> in_field(std::string_view key, std::expected<T, std::string> value) {
  if (!value) return std::unexpected(value.error() + " in `" + std::string(key) + "`");
  return value;
}

// Fails on anything that is not a JSON object, then on an object whose keys repeat.
std::expected<void, std::string> check_object(const Json& value, std::string_view what) {
  if (auto ok = jsonf::expect_object(value, what); !ok) return ok;
  return jsonf::refuse_duplicates(value);
}

template <typename T>
std::expected<T, std::string> read_uint(const Json& value) {
  return jsonf::read_unsigned<T>(value);
}

// An absent key and an explicit null both give an empty optional. Any other value must read as T
// through jsonf::read_unsigned, or the error names the key.
template <typename T>
std::expected<std::optional<T>, std::string> read_optional_uint(const Json& object, std::string_view key) {
  const Json* v = jsonf::find(object, key);
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto n = in_field(key, read_uint<T>(*v));
  if (!n) return std::unexpected(n.error());
  return std::optional<T>(*n);
}

// An element's error carries no position; the caller adds the field name.
template <typename T>
std::expected<std::vector<T>, std::string> read_uint_array(const Json& value) {
  if (!value.is_array()) return std::unexpected(jsonf::invalid_type(value, "a sequence"));
  std::vector<T> out;
  for (const Json& item : value) {
    auto n = read_uint<T>(item);
    if (!n) return std::unexpected(n.error());
    out.push_back(*n);
  }
  return out;
}

// Each element must be a two-element array of a 16-bit handle and an 8-bit id, e.g. [[42, 1], [46,
// 2]]. A three-element entry fails as a length error reporting size 3.
std::expected<std::vector<std::pair<std::uint16_t, std::uint8_t>>, std::string> read_pairs(
    const Json& value) {
  if (!value.is_array()) return std::unexpected(jsonf::invalid_type(value, "a sequence"));
  std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
  for (const Json& item : value) {
    if (!item.is_array()) return std::unexpected(jsonf::invalid_type(item, "a tuple of size 2"));
    if (item.size() != 2) return std::unexpected(jsonf::invalid_length(item.size(), "a tuple of size 2"));
    auto handle = read_uint<std::uint16_t>(item[0]);
    if (!handle) return std::unexpected(handle.error());
    auto id = read_uint<std::uint8_t>(item[1]);
    if (!id) return std::unexpected(id.error());
    out.emplace_back(*handle, *id);
  }
  return out;
}

// An absent key leaves out at its default. Unlike read_optional_uint, a null value is handed to
// reader, so it fails unless that reader accepts null.
template <typename T, typename Reader>
std::expected<void, std::string> read_into(const Json& object, std::string_view key, T& out, Reader reader) {
  const Json* v = jsonf::find(object, key);
  if (v == nullptr) return {};
  auto read = in_field(key, reader(*v));
  if (!read) return std::unexpected(read.error());
  out = std::move(*read);
  return {};
}

// Every layout key may be absent, and the optional-typed ones may also be null. Fields are checked
// in this order, so the first bad one in this order is the one reported.
std::expected<GattLayout, std::string> read_layout(const Json& value) {
  ZX_TRY(check_object(value, "struct GattLayout"));
  GattLayout layout;
  ZX_TRY(read_into(value, "version", layout.version, read_uint<std::uint8_t>));
  ZX_TRY(read_into(value, "report_map", layout.report_map, read_uint_array<std::uint8_t>));
  ZX_ASSIGN_OR_RETURN(layout.report_map_handle,
                      read_optional_uint<std::uint16_t>(value, "report_map_handle"));
  ZX_ASSIGN_OR_RETURN(layout.firmware_handle, read_optional_uint<std::uint16_t>(value, "firmware_handle"));
  ZX_TRY(read_into(value, "input_reports", layout.input_reports, read_pairs));
  ZX_TRY(read_into(value, "input_cccds", layout.input_cccds, read_pairs));
  ZX_TRY(read_into(value, "notifying_non_input", layout.notifying_non_input,
                   [](const Json& v) -> std::expected<std::vector<GattLayout::NonInput>, std::string> {
                     if (!v.is_array()) return std::unexpected(jsonf::invalid_type(v, "a sequence"));
                     std::vector<GattLayout::NonInput> out;
                     for (const Json& item : v) {
                       if (!item.is_array())
                         return std::unexpected(jsonf::invalid_type(item, "a tuple of size 3"));
                       if (item.size() != 3)
                         return std::unexpected(jsonf::invalid_length(item.size(), "a tuple of size 3"));
                       GattLayout::NonInput entry;
                       ZX_ASSIGN_OR_RETURN(entry.handle, read_uint<std::uint16_t>(item[0]));
                       ZX_ASSIGN_OR_RETURN(entry.report_id, read_uint<std::uint8_t>(item[1]));
                       ZX_ASSIGN_OR_RETURN(entry.cccds, read_uint_array<std::uint16_t>(item[2]));
                       out.push_back(std::move(entry));
                     }
                     return out;
                   }));
  ZX_ASSIGN_OR_RETURN(layout.cmd_handle, read_optional_uint<std::uint16_t>(value, "cmd_handle"));
  ZX_TRY(read_into(value, "firmware", layout.firmware, jsonf::read_string));
  ZX_TRY(read_into(value, "pnp_raw", layout.pnp_raw, read_uint_array<std::uint8_t>));
  // atv_handles must hold exactly three handles: [1, 2] fails as a length error suffixed with
  // `atv_handles`, while null or absence leaves the optional empty.
  if (const Json* atv = jsonf::find(value, "atv_handles"); atv != nullptr && !atv->is_null()) {
    auto handles = in_field("atv_handles", read_uint_array<std::uint16_t>(*atv));
    if (!handles) return std::unexpected(handles.error());
    if (handles->size() != 3)
      return std::unexpected(jsonf::invalid_length(handles->size(), "a tuple of size 3") +
                             " in `atv_handles`");
    layout.atv_handles = std::array<std::uint16_t, 3>{(*handles)[0], (*handles)[1], (*handles)[2]};
  }
  ZX_TRY(read_into(value, "atv_rx_cccds", layout.atv_rx_cccds, read_uint_array<std::uint16_t>));
  ZX_TRY(read_into(value, "atv_ctl_cccds", layout.atv_ctl_cccds, read_uint_array<std::uint16_t>));
  ZX_ASSIGN_OR_RETURN(layout.battery_handle, read_optional_uint<std::uint16_t>(value, "battery_handle"));
  ZX_TRY(read_into(value, "battery_cccds", layout.battery_cccds, read_uint_array<std::uint16_t>));
  return layout;
}

// A missing key fails with missing_field. A present value must read as a string, so null fails
// too.
std::expected<std::string, std::string> required_string(const Json& object, std::string_view key) {
  const Json* v = jsonf::find(object, key);
  if (v == nullptr) return std::unexpected(jsonf::missing_field(key));
  return in_field(key, jsonf::read_string(*v));
}

// address, address_type, name, ltk_hex, ediv and rand_hex are required. vendor, product and
// last_used_ms stay zero when absent. voice_protocol and gatt_layout stay empty when absent or
// null.
std::expected<BleBondRecord, std::string> read_record(const Json& value) {
  ZX_TRY(check_object(value, "struct BleBondRecord"));
  BleBondRecord record;
  ZX_ASSIGN_OR_RETURN(record.address, required_string(value, "address"));
  ZX_ASSIGN_OR_RETURN(record.address_type, required_string(value, "address_type"));
  ZX_ASSIGN_OR_RETURN(record.name, required_string(value, "name"));
  ZX_TRY(read_into(value, "vendor", record.vendor, read_uint<std::uint16_t>));
  ZX_TRY(read_into(value, "product", record.product, read_uint<std::uint16_t>));
  ZX_ASSIGN_OR_RETURN(record.ltk_hex, required_string(value, "ltk_hex"));
  const Json* ediv = jsonf::find(value, "ediv");
  // ediv is a required number, so required_string cannot serve; the missing check is done by hand.
  if (ediv == nullptr) return std::unexpected(jsonf::missing_field("ediv"));
  ZX_ASSIGN_OR_RETURN(record.ediv, in_field("ediv", read_uint<std::uint16_t>(*ediv)));
  ZX_ASSIGN_OR_RETURN(record.rand_hex, required_string(value, "rand_hex"));
  if (const Json* voice = jsonf::find(value, "voice_protocol"); voice != nullptr && !voice->is_null()) {
    ZX_ASSIGN_OR_RETURN(record.voice_protocol, in_field("voice_protocol", read_voice_protocol(*voice)));
  }
  ZX_TRY(read_into(value, "last_used_ms", record.last_used_ms, read_uint<std::uint64_t>));
  if (const Json* layout = jsonf::find(value, "gatt_layout"); layout != nullptr && !layout->is_null()) {
    ZX_ASSIGN_OR_RETURN(record.gatt_layout, in_field("gatt_layout", read_layout(*layout)));
  }
  return record;
}

// Map keys are taken as written, not passed through bond_key. Keys that is_duplicate_mark flags
// are skipped; the rest are read in order, and the first bad record fails the whole load.
std::expected<BleBondStore, std::string> read_store(const Json& value) {
  ZX_TRY(check_object(value, "struct BleBondStore"));
  const Json* bonds = jsonf::find(value, "bonds");
  if (bonds == nullptr) return std::unexpected(jsonf::missing_field("bonds"));
  ZX_TRY(in_field("bonds", check_object(*bonds, "a map")));
  BleBondStore store;
  for (const auto& [key, record] : bonds->items()) {
    if (is_duplicate_mark(key)) continue;
    ZX_ASSIGN_OR_RETURN(store.bonds[key], in_field("bonds", read_record(record)));
  }
  return store;
}

// An empty handle is written as null, so the key is always present.
void write_handle(JsonWriter& out, std::string_view key, const std::optional<std::uint16_t>& handle) {
  out.key(key);
  if (handle) {
    out.value_uint(*handle);
  } else {
    out.value_null();
  }
}

template <typename T>
void write_uints(JsonWriter& out, std::string_view key, const std::vector<T>& values) {
  out.key(key);
  out.begin_array();
  for (const T v : values) out.value_uint(v);
  out.end_array();
}

void write_pairs(JsonWriter& out, std::string_view key,
                 const std::vector<std::pair<std::uint16_t, std::uint8_t>>& v) {
  out.key(key);
  out.begin_array();
  for (const auto& [handle, id] : v) {
    out.begin_array();
    out.value_uint(handle);
    out.value_uint(id);
    out.end_array();
  }
  out.end_array();
}

// Writes every key, in the order read_layout reads them, with null for empty optional handles and
// atv_handles.
void write_layout(JsonWriter& out, const GattLayout& layout) {
  out.begin_object();
  out.entry_uint("version", layout.version);
  write_uints(out, "report_map", layout.report_map);
  write_handle(out, "report_map_handle", layout.report_map_handle);
  write_handle(out, "firmware_handle", layout.firmware_handle);
  write_pairs(out, "input_reports", layout.input_reports);
  write_pairs(out, "input_cccds", layout.input_cccds);
  out.key("notifying_non_input");
  out.begin_array();
  for (const auto& entry : layout.notifying_non_input) {
    out.begin_array();
    out.value_uint(entry.handle);
    out.value_uint(entry.report_id);
    out.begin_array();
    for (const auto h : entry.cccds) out.value_uint(h);
    out.end_array();
    out.end_array();
  }
  out.end_array();
  write_handle(out, "cmd_handle", layout.cmd_handle);
  out.entry_string("firmware", layout.firmware);
  write_uints(out, "pnp_raw", layout.pnp_raw);
  out.key("atv_handles");
  if (layout.atv_handles) {
    out.begin_array();
    for (const auto h : *layout.atv_handles) out.value_uint(h);
    out.end_array();
  } else {
    out.value_null();
  }
  write_uints(out, "atv_rx_cccds", layout.atv_rx_cccds);
  write_uints(out, "atv_ctl_cccds", layout.atv_ctl_cccds);
  write_handle(out, "battery_handle", layout.battery_handle);
  write_uints(out, "battery_cccds", layout.battery_cccds);
  out.end_object();
}

std::unexpected<std::string> system_error(int err) {
  return std::unexpected(errno_text(err));
}

}  // namespace

// Only ASCII a–z change; other bytes, including multi-byte UTF-8, pass through, so
// "aa:bb:cc:dd:ee:ff" becomes "AA:BB:CC:DD:EE:FF".
std::string bond_key(std::string_view address) {
  std::string key(address);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

// JSON syntax errors and schema errors both go into the kBondStoreCorrupt template, so callers see
// one kind of failure.
std::expected<BleBondStore, std::string> parse_bond_store(std::string_view text) {
  auto parsed = parse_json_marking_duplicates(text);
  if (!parsed) return std::unexpected(fill_message(ble_msg::kBondStoreCorrupt, parsed.error()));
  auto store = read_store(*parsed);
  if (!store) return std::unexpected(fill_message(ble_msg::kBondStoreCorrupt, store.error()));
  return store;
}

// Records follow the map's key order, and fields inside each record follow a fixed order.
// voice_protocol and gatt_layout are left out entirely when empty rather than written as null.
std::string format_bond_store(const BleBondStore& store) {
  JsonWriter out(JsonStyle::Pretty);
  out.begin_object();
  out.key("bonds");
  out.begin_object();
  for (const auto& [key, record] : store.bonds) {
    out.key(key);
    out.begin_object();
    out.entry_string("address", record.address);
    out.entry_string("address_type", record.address_type);
    out.entry_string("name", record.name);
    out.entry_uint("vendor", record.vendor);
    out.entry_uint("product", record.product);
    out.entry_string("ltk_hex", record.ltk_hex);
    out.entry_uint("ediv", record.ediv);
    out.entry_string("rand_hex", record.rand_hex);
    if (record.voice_protocol)
      out.entry_string("voice_protocol", voice_protocol_name(*record.voice_protocol));
    out.entry_uint("last_used_ms", record.last_used_ms);
    if (record.gatt_layout) {
      out.key("gatt_layout");
      write_layout(out, *record.gatt_layout);
    }
    out.end_object();
  }
  out.end_object();
  out.end_object();
  std::string text = out.take();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// An empty optional from read_regular_file becomes an empty store. Any read error is described and
// returned without parsing.
std::expected<BleBondStore, std::string> load_bond_store(const std::filesystem::path& path) {
  auto read = read_regular_file(path, kBondFileLimit);
  if (!read) return std::unexpected(read.error().describe());
  if (!*read) return BleBondStore{};
  return parse_bond_store(**read);
}

std::expected<void, std::string> save_bond_store(const std::filesystem::path& path,
                                                 const BleBondStore& store) {
  const std::string text = format_bond_store(store);
  const std::filesystem::path dir = path.parent_path();
  // A bare file name has an empty parent, so no folder is created and the temporary goes in the
  // current directory.
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
  }
  // Fallback used only to build the temporary name when path has no file-name part.
  const std::string name = path.has_filename() ? path.filename().string() : "ble-bonds.json";
  UniqueFd fd;
  std::filesystem::path temp;
  // Stops at the first successful open. EEXIST means the name is taken, so the next counter value
  // is tried; any other open error ends the save at once.
  for (int attempt = 0; attempt < kTempAttempts && !fd.valid(); ++attempt) {
    const std::uint64_t counter = temp_counter.fetch_add(1);
    // E.g. saving "/x/ble-bonds.json" from pid 312 with counter 5 gives
    // "/x/.ble-bonds.json.312.5.tmp". That is in the same folder as the target, so the later
    // rename stays within one filesystem.
    temp = dir / ("." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp");
    int raw = -1;
    do {
      // O_EXCL refuses an existing file and O_NOFOLLOW refuses a symlink at the final name
      // component. The open is retried while a signal interrupts it.
      raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (raw < 0 && errno == EINTR);
    if (raw >= 0) {
      fd.reset(raw);
    } else if (errno != EEXIST) {
      return system_error(errno);
    }
  }
  if (!fd.valid()) return std::unexpected(std::string(ble_msg::kBondTempExhausted));
  // From here, every failure closes the descriptor and deletes the temporary before returning the
  // errno text.
  auto fail = [&](int err) {
    fd.reset();
    ::unlink(temp.c_str());
    return system_error(err);
  };
  // Sets the mode to exactly 0600, since the mode given to open is reduced by the process umask.
  if (::fchmod(fd.get(), 0600) != 0) return fail(errno);
  std::size_t written = 0;
  // write may take fewer bytes than asked, so the loop resumes at the new offset; EINTR retries
  // the same range.
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // Contents are flushed before the rename, so the name is switched only to data already written
  // out.
  if (const int err = full_flush_fd(fd.get()); err != 0) return fail(err);
  // release hands the descriptor to close so UniqueFd does not close it again. A close error still
  // fails the save.
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return system_error(err);
  }
  // rename replaces path in one step. On failure the temporary is removed and path keeps its old
  // contents.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return system_error(err);
  }
  // The rename is only durable once the folder's entry is.
  sync_dir_best_effort(dir.empty() ? std::filesystem::path(".") : dir);
  // Retried on EINTR. If it fails, the error is returned even though path already holds the new
  // contents.
  int rc = 0;
  do {
    rc = ::chmod(path.c_str(), 0600);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return system_error(errno);
  return {};
}

}  // namespace zx
