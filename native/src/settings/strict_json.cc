/*
 * Builds a JSON tree from SAX callbacks and picks the fields of a record out of a finished tree.
 * The parser reports each token to the builder, which hangs the value under the innermost open
 * container; a callback that returns false stops the parse, and the half-built tree is dropped.
 * Record reading returns pointers into the value it was given, so that value must outlive them.
 */
#include "settings/strict_json.h"

#include <string>

namespace tellora {
namespace {

// A DOM builder for nlohmann's SAX parser that refuses a key given twice in one object
// (nlohmann's own parser keeps the last value silently) and keeps numbers as written:
// integers as integers, anything with a fraction or exponent as a float.
class StrictDom final : public nlohmann::json_sax<nlohmann::json> {
 public:
  nlohmann::json root;

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(value); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_array() override { return close(); }
  // One remembered name is enough for nested objects, because the value that follows takes it
  // before another key can arrive.
  bool key(string_t& value) override {
    if (stack_.back()->contains(value)) return false;
    key_ = value;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  nlohmann::json* place(nlohmann::json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    nlohmann::json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    return &(parent[key_] = std::move(value));
  }
  bool put(nlohmann::json value) {
    place(std::move(value));
    return true;
  }
  bool open(nlohmann::json value) {
    stack_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // Open containers, outermost first, as pointers into root. They stay valid because an append
  // goes only to the innermost one and so can move none but closed values.
  std::vector<nlohmann::json*> stack_;
  std::string key_;
};

}  // namespace

std::optional<nlohmann::json> parse_strict_json(std::string_view bytes) {
  // A byte order mark is no JSON white space.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  StrictDom dom;
  bool parsed = false;
  try {
    // The last argument makes text after the value an error, so "1 2" is refused.
    parsed = nlohmann::json::sax_parse(bytes, &dom, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!parsed) return std::nullopt;
  return std::move(dom.root);
}

std::optional<std::vector<const nlohmann::json*>> read_record(
    const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  std::vector<const nlohmann::json*> fields;
  if (value.is_array()) {
    if (value.size() != keys.size()) return std::nullopt;
    for (const auto& field : value) fields.push_back(&field);
    return fields;
  }
  // With distinct keys, equal sizes and every key found rule out an extra member: for keys a and
  // b, {"a":1,"c":2} passes the size test but fails on b.
  if (!value.is_object() || value.size() != keys.size()) return std::nullopt;
  for (auto key : keys) {
    auto found = value.find(key);
    if (found == value.end()) return std::nullopt;
    fields.push_back(&*found);
  }
  return fields;
}

}  // namespace tellora
