/*
 * Parses JSON text with nlohmann's callback parser, enforcing the nesting limit and, on request,
 * marking objects that repeat a key. parse_impl keeps a stack of Frames: a frame is pushed when an
 * object or array starts and popped when it ends. Key events record keys in the top frame, and the
 * object's end writes the mark into the finished object. parse_document cuts the text at the first
 * NUL byte and reports the NUL as trailing characters. The other functions find, test or remove
 * marks on parsed values, walking them with explicit stacks.
 */
#include "json/json_parse.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

namespace zx {

namespace {

// Thrown from the callback to stop the parse. parse_impl catches it by type, so it becomes the
// recursion-limit text rather than a library parse error.
struct TooDeep {};

std::string parse_error_text(const std::exception& e) {
  std::string text = e.what();
  // Drop the library's "[json.exception.parse_error.101] " prefix.
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  // The text quotes the bytes last read, which may end inside a character or be no UTF-8 at all.
  return without_ill_formed_utf8(text);
}

// One open object or array. Keys and the first repeated key are filled in only for objects, and
// only when marking.
struct Frame {
  bool is_object = false;
  std::set<std::string> keys;
  std::optional<std::string> duplicate;
};

std::expected<nlohmann::json, std::string> parse_impl(std::string_view text, bool mark) {
  std::vector<Frame> frames;
  using Event = nlohmann::json::parse_event_t;
  auto callback = [&](int /*depth*/, Event event, nlohmann::json& parsed) -> bool {
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        // The check comes before the push, so with a limit of 128 the 128th nested opening is
        // accepted and the 129th throws. A lone scalar never touches the stack.
        if (frames.size() >= static_cast<std::size_t>(kJsonMaxDepth)) throw TooDeep{};
        frames.push_back(Frame{event == Event::object_start, {}, std::nullopt});
        break;
      case Event::key:
        if (mark && !frames.empty()) {
          Frame& top = frames.back();
          const auto& k = parsed.get_ref<const std::string&>();
          // insert returns false for a key already in the set, and only the first repeat is kept.
          // So {"a":1,"a":2,"b":3,"b":4} is marked with a.
          if (!top.keys.insert(k).second && !top.duplicate) top.duplicate = k;
        }
        break;
      case Event::object_end:
        if (!frames.empty()) {
          // At object_end, `parsed` is the finished object, so the mark is added as an ordinary
          // member after all the parsed ones.
          if (frames.back().duplicate) parsed[std::string(kJsonDuplicateMarkKey)] = *frames.back().duplicate;
          frames.pop_back();
        }
        break;
      case Event::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Event::value:
        break;
    }
    // Returning true keeps every value; returning false would drop that value from the result.
    return true;
  };
  try {
    // The last argument turns on exceptions, so syntax errors throw and are caught below.
    return nlohmann::json::parse(text.begin(), text.end(), callback, true);
  } catch (const TooDeep&) {
    return std::unexpected(std::string("recursion limit exceeded"));
  } catch (const std::exception& e) {
    return std::unexpected(parse_error_text(e));
  } catch (...) {
    return std::unexpected(std::string("invalid JSON"));
  }
}

// "line L column C" of a byte offset, both counted from 1.
std::string position_text(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// A document is one value and white space. The parser takes a NUL byte for the end of the input, so
// "{}\0garbage" would pass as "{}": a NUL byte (never valid JSON) ends the document here explicitly.
std::expected<nlohmann::json, std::string> parse_document(std::string_view text, bool mark) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return parse_impl(text, mark);
  // The part before the NUL is parsed first, so a syntax error there is reported as such. Only a
  // valid prefix leads to the trailing-characters error at the NUL's own position.
  auto before = parse_impl(text.substr(0, nul), mark);
  if (!before) return before;
  return std::unexpected("trailing characters at " + position_text(text, nul));
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
  return parse_document(text, false);
}

std::expected<nlohmann::json, std::string> parse_json_marking_duplicates(std::string_view text) {
  return parse_document(text, true);
}

bool is_duplicate_mark(std::string_view key) {
  return key == kJsonDuplicateMarkKey;
}

std::optional<std::string> json_duplicate_key(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(std::string(kJsonDuplicateMarkKey));
  // A mark whose value is not a string counts as no mark.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

int json_text_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  // Scans the bytes without parsing them. Quoted text is skipped, honouring backslash escapes, so
  // brackets inside strings do not count: {"a":[1,"]"]} gives 2.
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      // Depth drops at each closing bracket, so sibling containers reuse the same level; only the
      // deepest point reached is returned.
      --depth;
    }
  }
  return deepest;
}

std::optional<std::string> first_duplicate_key(const nlohmann::json& value) {
  // Iterative, so that deep values cannot exhaust the stack.
  std::vector<const nlohmann::json*> pending{&value};
  // Children are pushed in order and taken from the back, so later siblings are searched first.
  // When several objects are marked, that order decides which key is returned.
  while (!pending.empty()) {
    const nlohmann::json* v = pending.back();
    pending.pop_back();
    if (auto key = json_duplicate_key(*v)) return key;
    if (v->is_structured()) {
      for (const auto& child : *v) pending.push_back(&child);
    }
  }
  return std::nullopt;
}

void strip_duplicate_marks(nlohmann::json& value) {
  // Iterative, so that deep values cannot exhaust the stack.
  std::vector<nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    nlohmann::json* v = pending.back();
    pending.pop_back();
    if (v->is_object()) {
      // Erasing an absent key changes nothing, so unmarked objects pass through unchanged. The
      // children are pushed after the erase, so the mark's own value is never visited.
      v->erase(std::string(kJsonDuplicateMarkKey));
      for (auto& child : *v) pending.push_back(&child);
    } else if (v->is_array()) {
      for (auto& child : *v) pending.push_back(&child);
    }
  }
}

// The argument is taken by value, so a caller that passes an lvalue keeps its marked original.
nlohmann::json without_duplicate_marks(nlohmann::json value) {
  strip_duplicate_marks(value);
  return value;
}

}  // namespace zx
