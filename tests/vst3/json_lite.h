// Just enough JSON to read the bundle's moduleinfo.json: objects, arrays, strings (with
// the common escapes), numbers, true, false and null. A text it cannot read gives a
// null value and ok() false.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jsonlite {

// Parses a whole JSON text in one pass, by recursive descent, into a tree of plain values that
// tests can query. Reader does all the reading in its constructor: value() calls itself for
// members and elements, and text() reads keys and strings. They share the position i_ and the flag
// ok_, which stays false once cleared. A caller checks ok() first, then walks down from root()
// with operator[].
struct Value {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<Value> array;
  std::vector<std::pair<std::string, Value>> object;  // in the text's order

  // The member `key`, or a null value.
  const Value& operator[](const std::string& key) const {
    // One shared null value, so the returned reference stays valid and a chained lookup such as
    // root["a"]["b"] still gives null when "a" is missing.
    static const Value none;
    for (const auto& [k, v] : object)
      if (k == key) return v;
    return none;
  }
  // Tells a missing member from one that is present but null, which operator[] cannot.
  bool has(const std::string& key) const {
    for (const auto& [k, v] : object)
      if (k == key) return true;
    return false;
  }
};

class Reader {
 public:
  explicit Reader(const std::string& text) : t_(text) {
    root_ = value();
    space();
    if (i_ != t_.size()) ok_ = false;
  }
  bool ok() const { return ok_; }
  const Value& root() const { return root_; }

 private:
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t'))
      ++i_;
  }
  bool take(char c) {
    space();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  std::string text() {
    std::string s;
    if (!take('"')) {
      ok_ = false;
      return s;
    }
    while (i_ < t_.size() && t_[i_] != '"') {
      char c = t_[i_++];
      if (c == '\\' && i_ < t_.size()) {
        const char e = t_[i_++];
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
      s += c;
    }
    if (i_ >= t_.size()) ok_ = false;
    // In a string without a closing quote this leaves i_ one beyond the size, so the reading code
    // compares with < or >= before it uses i_.
    ++i_;
    return s;
  }
  Value value() {
    Value v;
    space();
    if (i_ >= t_.size()) {
      ok_ = false;
      return v;
    }
    const char c = t_[i_];
    if (c == '{') {
      ++i_;
      v.kind = Value::Kind::object;
      if (take('}')) return v;
      do {
        std::string key = text();
        if (!take(':')) ok_ = false;
        v.object.emplace_back(key, value());
      } while (ok_ && take(','));
      if (!take('}')) ok_ = false;
    } else if (c == '[') {
      ++i_;
      v.kind = Value::Kind::array;
      if (take(']')) return v;
      do v.array.push_back(value());
      while (ok_ && take(','));
      if (!take(']')) ok_ = false;
    } else if (c == '"') {
      v.kind = Value::Kind::string;
      v.string = text();
    } else if (t_.compare(i_, 4, "true") == 0 || t_.compare(i_, 5, "false") == 0) {
      v.kind = Value::Kind::boolean;
      v.boolean = t_[i_] == 't';
      i_ += v.boolean ? 4 : 5;
    } else if (t_.compare(i_, 4, "null") == 0) {
      i_ += 4;
    } else {
      char* end = nullptr;
      v.kind = Value::Kind::number;
      v.number = std::strtod(t_.c_str() + i_, &end);
      if (end == t_.c_str() + i_) ok_ = false;
      i_ = static_cast<std::size_t>(end - t_.c_str());
    }
    return v;
  }

  // Read only during construction, so the text may be a temporary; a method called later must not
  // touch it.
  const std::string& t_;
  std::size_t i_ = 0;
  bool ok_ = true;
  Value root_;
};

}  // namespace jsonlite
