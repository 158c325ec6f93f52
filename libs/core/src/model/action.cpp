/*
 * Converts actions between their stored JSON form and the typed Action, and maps the small enums
 * to and from their JSON names. Reading runs in two stages: read_raw_action checks structure
 * (types, unknown keys, repeated keys, array length) into a RawAction, then action_from_raw
 * applies the per-kind rules and copies only that kind's fields into a fresh Action. Grid cells
 * and macro steps hold nested actions, so read_action and write_action_value call themselves
 * through the cell and step readers and writers to any depth. Writing builds an nlohmann object
 * that omits empty optional fields, so writing and then reading gives back an equal Action.
 */
#include "model/action.hpp"

#include <array>

#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "model/action_kind_traits.hpp"
#include "model/model_messages.hpp"
#include "model/read_support.hpp"

namespace zx {

// The name comes from the shared traits row of the kind, so it always matches the names that
// parse_action_kind searches.
std::string_view action_kind_name(ActionKind kind) {
  return action_kind_traits(kind).name;
}

std::string_view action_kind_name(const Action& action) {
  return action_kind_name(action.kind);
}

// The "app" alias is checked before the table scan. The scan is linear over the traits rows and
// compares exactly, so "Shortcut" gives nullopt.
std::optional<ActionKind> parse_action_kind(std::string_view name) {
  if (name == "app") return ActionKind::ToggleApp;
  for (const ActionKindTraits& row : all_action_kind_traits()) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

std::string_view hold_mode_name(HoldMode mode) {
  // Any mode other than Latch is written as "hold".
  return mode == HoldMode::Latch ? "latch" : "hold";
}

std::string_view ui_element_op_name(UiElementOp op) {
  return op == UiElementOp::Focus ? "focus" : "press";
}

std::string_view mouse_target_name(MouseTarget target) {
  switch (target) {
    case MouseTarget::Left:
      return "left";
    case MouseTarget::LeftDouble:
      return "left_double";
    case MouseTarget::Right:
      return "right";
    case MouseTarget::Middle:
      return "middle";
  }
  // Reached only by a value outside the four enumerators, which is then written as "left".
  return "left";
}

std::optional<HoldMode> parse_hold_mode(std::string_view text) {
  if (text == "hold") return HoldMode::Hold;
  if (text == "latch") return HoldMode::Latch;
  return std::nullopt;
}

std::optional<UiElementOp> parse_ui_element_op(std::string_view text) {
  if (text == "press") return UiElementOp::Press;
  if (text == "focus") return UiElementOp::Focus;
  return std::nullopt;
}

std::optional<MouseTarget> parse_mouse_target(std::string_view text) {
  if (text == "left") return MouseTarget::Left;
  if (text == "left_double") return MouseTarget::LeftDouble;
  if (text == "right") return MouseTarget::Right;
  if (text == "middle") return MouseTarget::Middle;
  return std::nullopt;
}

// Compares every field, not only the fields of the kind. This is sound because action_from_raw
// starts from of_kind and fills only the kind's fields, leaving the rest at their defaults.
bool operator==(const Action& a, const Action& b) {
  return a.kind == b.kind && a.keys == b.keys && a.target == b.target && a.application == b.application &&
         a.text == b.text && a.enter == b.enter && a.mode == b.mode && a.op == b.op &&
         a.mouse_button == b.mouse_button && a.cells == b.cells && a.steps == b.steps &&
         a.nine_key_spec == b.nine_key_spec && a.mouse_move_spec == b.mouse_move_spec &&
         a.ui_element_spec == b.ui_element_spec && a.app_menu_spec == b.app_menu_spec;
}

}  // namespace zx

// ---- Reading --------------------------------------------------------------------------------------

namespace zx {

namespace {

using Json = nlohmann::json;

// Each element must be a full GridCell object, and the nested action inside it is read completely
// at this point.
std::expected<std::vector<GridCell>, std::string> read_cells(const Json& v) {
  return detail::read_list(v, [](const Json& item) { return read_grid_cell(item); });
}

std::expected<std::vector<MacroStep>, std::string> read_steps(const Json& v) {
  return detail::read_list(v, [](const Json& item) { return read_macro_step(item); });
}

// Reads the RawAction field at declaration position `index` from `v`.
std::expected<void, std::string> read_raw_field(RawAction& raw, std::size_t index, const Json& v) {
  // Moves a successful reader result into the field, or passes on the reader's error unchanged.
  auto assign = [&](auto& out, auto&& result) -> std::expected<void, std::string> {
    if (!result) return std::unexpected(std::move(result.error()));
    out = std::move(*result);
    return {};
  };
  // The index follows kRawActionKeys, so the array form and the object form fill the same fields.
  switch (index) {
    case 0:
      return assign(raw.kind, jsonf::read_string(v));
    case 1:
      return assign(raw.keys, jsonf::read_string_list(v));
    case 2:
      return assign(raw.target, jsonf::read_string(v));
    case 3:
      return assign(raw.application, jsonf::read_string(v));
    case 4:
      return assign(raw.text, jsonf::read_string(v));
    case 5:
      return assign(raw.cells, read_cells(v));
    case 6:
      return assign(raw.steps, read_steps(v));
    case 7:
      return assign(raw.enter, jsonf::read_bool(v));
    // The spec is kept as raw JSON. Its type and contents are checked later in action_from_raw,
    // and only for kinds that take a spec.
    case 8:
      raw.spec = v;
      return {};
    // Not reached in practice, because callers stop at the nine keys.
    default:
      return {};
  }
}

// Treats null, an empty object, and an object whose only keys satisfy is_duplicate_mark as "no
// spec". Any non-object, such as 5, counts as given, so it fails later either as an extra spec or
// in the spec reader's object check.
bool spec_given(const Json& spec) {
  if (spec.is_null()) return false;
  if (!spec.is_object()) return true;
  for (auto it = spec.begin(); it != spec.end(); ++it) {
    if (!is_duplicate_mark(it.key())) return true;
  }
  return false;
}

// Every value must be a string. Keys that satisfy is_duplicate_mark are skipped, not stored as
// bindings.
std::expected<KeyBindings, std::string> read_bindings_map(const Json& v) {
  if (!v.is_object()) return std::unexpected(jsonf::invalid_type(v, "a map"));
  KeyBindings out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (is_duplicate_mark(it.key())) continue;
    auto id = jsonf::read_string(it.value());
    if (!id) return std::unexpected(std::move(id.error()));
    out[it.key()] = std::move(*id);
  }
  return out;
}

// "bindings" is optional, so {} gives an empty map.
std::expected<KeyBindings, std::string> read_bindings_spec(const Json& v, std::string_view what) {
  ZX_TRY(jsonf::expect_object(v, what));
  ZX_TRY(jsonf::refuse_duplicates(v));
  KeyBindings bindings;
  ZX_TRY(detail::optional_field(v, "bindings", bindings, read_bindings_map));
  return bindings;
}

}  // namespace

std::expected<RawAction, std::string> read_raw_action(const Json& value) {
  RawAction raw;
  if (value.is_array()) {
    // The array form may be shorter than the nine keys, and the missing tail keeps the RawAction
    // defaults. A ten-element array is refused.
    if (value.size() > std::size(kRawActionKeys)) {
      return std::unexpected(jsonf::invalid_length(value.size(), "fewer elements in array"));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      ZX_TRY(read_raw_field(raw, i, value[i]));
    }
    return raw;
  }
  ZX_TRY(jsonf::expect_object(value, "struct RawAction"));
  ZX_TRY(jsonf::refuse_duplicates(value));
  // All keys are checked for being known before any value is read, so an unknown key is reported
  // ahead of a type error in another field.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (is_duplicate_mark(it.key())) continue;
    bool known = false;
    for (auto name : kRawActionKeys) known = known || name == it.key();
    if (!known) return std::unexpected(jsonf::unknown_field(it.key(), kRawActionKeys));
  }
  // Fields are read in declaration order, not text order. For {"text": 5, "kind": 3}, the error
  // for "kind" is reported first.
  for (std::size_t i = 0; i < std::size(kRawActionKeys); ++i) {
    if (const Json* v = jsonf::find(value, kRawActionKeys[i])) ZX_TRY(read_raw_field(raw, i, *v));
  }
  return raw;
}

std::expected<Action, std::string> action_from_raw(RawAction raw) {
  const std::string& kind = raw.kind;
  auto fail = [](std::string_view message) { return std::unexpected(std::string(message)); };
  // These four checks compare the raw kind string and run before the kind is parsed. So {"kind":
  // "bogus", "enter": true} reports kEnterOnlyForText, not kUnknownActionKind.
  if (raw.enter && kind != "text") return fail(msg::kEnterOnlyForText);
  if (spec_given(raw.spec) && kind != "nine_key" && kind != "mouse_move" && kind != "ui_element" &&
      kind != "app_menu") {
    return fail(msg::kExtraSpec);
  }
  if (!raw.cells.empty() && kind != "grid") return fail(msg::kCellsOutsideGrid);
  if (!raw.steps.empty() && kind != "macro") return fail(msg::kStepsOutsideMacro);

  const auto parsed = parse_action_kind(kind);
  if (!parsed) return fail(msg::kUnknownActionKind);

  // Fields the kind refuses, then its own fields.
  const ActionKindTraits& traits = action_kind_traits(*parsed);
  // A field counts as given only when non-empty. So "target": "" passes every kind, while "keys":
  // ["a"] sets kFieldKeys and fails any kind whose refused_fields contains that bit.
  const std::uint8_t given = (raw.keys.empty() ? 0 : kFieldKeys) | (raw.target.empty() ? 0 : kFieldTarget) |
                             (raw.application.empty() ? 0 : kFieldApplication) |
                             (raw.text.empty() ? 0 : kFieldText);
  if ((given & traits.refused_fields) != 0) return fail(traits.refused_fields_text);

  Action a = Action::of_kind(*parsed);
  // Kinds without a payload return the bare of_kind action. Any remaining raw data is dropped;
  // only the four rejection checks above apply to it.
  if (!traits.has_payload) return a;
  switch (*parsed) {
    case ActionKind::Shortcut:
      a.keys = std::move(raw.keys);
      break;
    case ActionKind::Common:
    case ActionKind::ToggleApp:
      a.target = std::move(raw.target);
      break;
    case ActionKind::Hold: {
      // The hold mode lives in "target". A missing target is the empty string, which no mode name
      // matches, so the target is in effect required.
      const auto mode = parse_hold_mode(raw.target);
      if (!mode) return fail(msg::kInvalidHoldMode);
      a.keys = std::move(raw.keys);
      a.mode = *mode;
      break;
    }
    case ActionKind::File:
      a.target = std::move(raw.target);
      a.application = std::move(raw.application);
      break;
    case ActionKind::Text:
      a.text = std::move(raw.text);
      a.enter = raw.enter;
      break;
    case ActionKind::Grid:
      a.target = std::move(raw.target);
      a.cells = std::move(raw.cells);
      break;
    case ActionKind::NineKey: {
      // The spec is optional here. With no spec, the bindings stay empty, which matches the writer
      // omitting "spec" for empty bindings.
      if (spec_given(raw.spec)) {
        auto spec = read_nine_key_spec(raw.spec);
        if (!spec) return std::unexpected(std::move(spec.error()));
        a.nine_key_spec = std::move(*spec);
      }
      break;
    }
    case ActionKind::Macro:
      a.target = std::move(raw.target);
      a.steps = std::move(raw.steps);
      break;
    case ActionKind::UiElement: {
      a.application = std::move(raw.application);
      // As with hold, a missing target gives kInvalidUiElementOp.
      const auto op = parse_ui_element_op(raw.target);
      if (!op) return fail(msg::kInvalidUiElementOp);
      a.op = *op;
      // Read without the spec_given test. A missing spec is null, which fails the object check, so
      // ui_element and app_menu need a spec.
      auto spec = read_ui_element_spec(raw.spec);
      if (!spec) return std::unexpected(std::move(spec.error()));
      a.ui_element_spec = std::move(*spec);
      break;
    }
    case ActionKind::AppMenu: {
      a.application = std::move(raw.application);
      auto spec = read_app_menu_spec(raw.spec);
      if (!spec) return std::unexpected(std::move(spec.error()));
      a.app_menu_spec = std::move(*spec);
      break;
    }
    case ActionKind::Mouse: {
      // An empty or unknown target fails. The only accepted names are the four parse_mouse_target
      // knows.
      const auto target = parse_mouse_target(raw.target);
      if (!target) return fail(msg::kUnsupportedMouseAction);
      a.mouse_button = *target;
      break;
    }
    case ActionKind::MouseMove: {
      if (spec_given(raw.spec)) {
        auto spec = read_mouse_move_spec(raw.spec);
        if (!spec) return std::unexpected(std::move(spec.error()));
        a.mouse_move_spec = std::move(*spec);
      }
      break;
    }
    case ActionKind::MacShortcut:
      a.target = std::move(raw.target);
      break;
    // Only kinds whose traits have has_payload reach this switch.
    default:  // kinds without a payload returned above
      break;
  }
  return a;
}

std::expected<Action, std::string> read_action(const Json& value) {
  auto raw = read_raw_action(value);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return action_from_raw(std::move(*raw));
}

std::expected<Action, std::string> parse_action_text(std::string_view text) {
  // Repeated keys are marked during parsing so that the readers' refuse_duplicates checks can
  // reject them.
  auto value = parse_json_marking_duplicates(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_action(*value);
}

std::expected<MacroStep, std::string> read_macro_step(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct MacroStep"));
  ZX_TRY(jsonf::refuse_duplicates(value));
  MacroStep step;
  // "action" is required and is read through the full two-stage path. "delay_ms" must fit in 32
  // bits unsigned and defaults to kDefaultMacroStepDelayMs, which is 120.
  ZX_TRY(detail::required_field(value, "action", step.action, [](const Json& v) { return read_action(v); }));
  ZX_TRY(detail::optional_field(value, "delay_ms", step.delay_ms, detail::unsigned_reader<std::uint32_t>()));
  return step;
}

std::expected<GridCell, std::string> read_grid_cell(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct GridCell"));
  ZX_TRY(jsonf::refuse_duplicates(value));
  GridCell cell;
  // Both fields are optional. A cell without "action" keeps the none action.
  ZX_TRY(detail::optional_field(value, "title", cell.title, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "action", cell.action, [](const Json& v) { return read_action(v); }));
  return cell;
}

std::expected<bool, std::string> read_ui_element_spec_field(UiElementSpec& spec, std::string_view key,
                                                            const Json& value) {
  // Maps the key to a member pointer. An unrecognised key gives nullptr and the result false, with
  // spec left unchanged.
  std::string* field = key == "app_name"    ? &spec.app_name
                       : key == "role"      ? &spec.role
                       : key == "label"     ? &spec.label
                       : key == "signature" ? &spec.signature
                                            : nullptr;
  if (!field) return false;
  auto text = jsonf::read_string(value);
  if (!text) return std::unexpected(std::move(text.error()));
  *field = std::move(*text);
  return true;
}

std::expected<UiElementSpec, std::string> read_ui_element_spec(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct UiElementSpec"));
  ZX_TRY(jsonf::refuse_duplicates(value));
  UiElementSpec spec;
  // Looks up the four field names in a fixed order. A missing "role" or "signature" is an error,
  // while a missing "app_name" or "label" leaves the field empty.
  for (std::string_view key : {"app_name", "role", "label", "signature"}) {
    const Json* v = jsonf::find(value, key);
    if (!v) {
      if (key == "role" || key == "signature") return std::unexpected(jsonf::missing_field(key));
      continue;
    }
    ZX_TRY(read_ui_element_spec_field(spec, key, *v));
  }
  return spec;
}

std::expected<AppMenuSpec, std::string> read_app_menu_spec(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct AppMenuSpec"));
  ZX_TRY(jsonf::refuse_duplicates(value));
  AppMenuSpec spec;
  ZX_TRY(detail::optional_field(value, "app_name", spec.app_name, detail::string_reader()));
  // "path" is required and must be a list of strings. "app_name" may be left out.
  ZX_TRY(detail::required_field(value, "path", spec.path, detail::string_list_reader()));
  return spec;
}

std::expected<NineKeySpec, std::string> read_nine_key_spec(const Json& value) {
  // The nine-key and mouse-move specs share one layout and differ only in the type name used in
  // error messages.
  auto bindings = read_bindings_spec(value, "struct NineKeySpec");
  if (!bindings) return std::unexpected(std::move(bindings.error()));
  return NineKeySpec{std::move(*bindings)};
}

std::expected<MouseMoveSpec, std::string> read_mouse_move_spec(const Json& value) {
  auto bindings = read_bindings_spec(value, "struct MouseMoveSpec");
  if (!bindings) return std::unexpected(std::move(bindings.error()));
  return MouseMoveSpec{std::move(*bindings)};
}

// ---- Writing --------------------------------------------------------------------------------------

Json write_bindings_map_value(const KeyBindings& bindings) {
  Json out = Json::object();
  // A KeyBindings map has unique keys, so no entry overwrites another.
  for (const auto& [control, button] : bindings) out[control] = button;
  return out;
}

Json write_key_bindings_value(const KeyBindings& bindings) {
  // This initializer list of one key/value pair builds an object {"bindings": {...}}, not an
  // array.
  return Json{{"bindings", write_bindings_map_value(bindings)}};
}

Json write_hold_mode_value(HoldMode mode) {
  return std::string(hold_mode_name(mode));
}
Json write_ui_element_op_value(UiElementOp op) {
  return std::string(ui_element_op_name(op));
}
Json write_mouse_target_value(MouseTarget target) {
  return std::string(mouse_target_name(target));
}

Json write_ui_element_spec_value(const UiElementSpec& spec) {
  Json out = Json::object();
  // Empty optional fields are left out, and the reader turns their absence back into empty
  // strings. The two required fields are always written so the result can be read again.
  if (!spec.app_name.empty()) out["app_name"] = spec.app_name;
  if (!spec.label.empty()) out["label"] = spec.label;
  out["role"] = spec.role;
  out["signature"] = spec.signature;
  return out;
}

Json write_app_menu_spec_value(const AppMenuSpec& spec) {
  Json out = Json::object();
  if (!spec.app_name.empty()) out["app_name"] = spec.app_name;
  out["path"] = spec.path;
  return out;
}

Json write_grid_cells_value(const std::vector<GridCell>& cells) {
  Json out = Json::array();
  for (const auto& cell : cells)
    out.push_back(Json{{"action", write_action_value(cell.action)}, {"title", cell.title}});
  return out;
}

Json write_macro_steps_value(const std::vector<MacroStep>& steps) {
  Json out = Json::array();
  for (const auto& step : steps) {
    // "delay_ms" is always written, even at the default, so the stored value is explicit.
    out.push_back(Json{{"action", write_action_value(step.action)}, {"delay_ms", step.delay_ms}});
  }
  return out;
}

// The object is a sorted map, so its keys come out in ascending byte order whatever the order set here.
Json write_action_value(const Action& a) {
  Json out = Json::object();
  // "kind" is always written. For kinds without a payload, the switch adds nothing and the object
  // is just {"kind": name}.
  out["kind"] = std::string(action_kind_name(a.kind));
  switch (a.kind) {
    case ActionKind::Shortcut:
      // Keys are written even when empty, and an empty list reads back as not given.
      out["keys"] = a.keys;
      break;
    case ActionKind::Common:
    case ActionKind::ToggleApp:
    case ActionKind::MacShortcut:
      out["target"] = a.target;
      break;
    case ActionKind::Hold:
      out["keys"] = a.keys;
      // The hold mode shares the "target" key, so it must be written there for parse_hold_mode to
      // find it on reading.
      out["target"] = write_hold_mode_value(a.mode);
      break;
    case ActionKind::File:
      out["target"] = a.target;
      if (!a.application.empty()) out["application"] = a.application;
      break;
    case ActionKind::Text:
      out["text"] = a.text;
      // "enter" appears only when true, and only for text actions, which is the one kind the
      // reader allows it on.
      if (a.enter) out["enter"] = true;
      break;
    case ActionKind::Grid:
      if (!a.target.empty()) out["target"] = a.target;
      out["cells"] = write_grid_cells_value(a.cells);
      break;
    case ActionKind::NineKey:
      // Empty bindings leave out "spec", and the reader treats a missing spec as empty bindings.
      if (!a.nine_key_spec.bindings.empty()) out["spec"] = write_key_bindings_value(a.nine_key_spec.bindings);
      break;
    case ActionKind::MouseMove:
      if (!a.mouse_move_spec.bindings.empty())
        out["spec"] = write_key_bindings_value(a.mouse_move_spec.bindings);
      break;
    case ActionKind::Macro:
      if (!a.target.empty()) out["target"] = a.target;
      out["steps"] = write_macro_steps_value(a.steps);
      break;
    case ActionKind::UiElement:
      // "application" is written even when empty. An empty string counts as not given, so it is
      // not refused on reading.
      out["application"] = a.application;
      out["target"] = write_ui_element_op_value(a.op);
      out["spec"] = write_ui_element_spec_value(a.ui_element_spec);
      break;
    case ActionKind::AppMenu:
      if (!a.application.empty()) out["application"] = a.application;
      out["spec"] = write_app_menu_spec_value(a.app_menu_spec);
      break;
    case ActionKind::Mouse:
      out["target"] = write_mouse_target_value(a.mouse_button);
      break;
    default:
      break;
  }
  return out;
}

void write_action_pretty(const Action& action, JsonWriter& writer) {
  // Goes through value_json, so the keys come out sorted at every level, including nested cells
  // and steps.
  writer.value_json(write_action_value(action));
}

std::string action_to_compact_json(const Action& action) {
  return json_to_compact(write_action_value(action));
}

}  // namespace zx
