#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "records/value_record.h"

// The JSON form of the stored value records, written and read from their component lists. Two readers exist:
// the lenient one of REST bodies and stored device components (unknown keys ignored) and the strict one of the
// JSON inside preset rows (an unknown key makes the document unreadable). Both read a missing key like null and
// need a known "type" for a polymorphic value. Absent components are always written, as null.
namespace tavo::records {

using Json = nlohmann::ordered_json;

enum class JsonReadMode { kLenient, kStrict };

// A document that cannot be read as the expected value; the message names the place ("[2].settings.type: ...").
class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Outside input may not set a number that no setting can mean: NaN, an infinity (the texts "NaN", "Infinity"),
// or a value beyond the range of a 32-bit component. Documents stored by earlier versions may hold them; while a
// StoredNumbers lives on the thread, readers keep them as written, so a stored device does not lose its components
// over one value. The strict reader of stored preset rows always keeps them.
class StoredNumbers {
 public:
  StoredNumbers() { ++depth(); }
  ~StoredNumbers() { --depth(); }
  StoredNumbers(const StoredNumbers&) = delete;
  StoredNumbers& operator=(const StoredNumbers&) = delete;

  static bool active() { return depth() > 0; }

 private:
  static int& depth() {
    thread_local int depth = 0;
    return depth;
  }
};

// The mode and the current place of one read, for error messages.
class JsonReadContext {
 public:
  explicit JsonReadContext(JsonReadMode mode)
      : mode_(mode), keepsImpossibleNumbers_(mode == JsonReadMode::kStrict || StoredNumbers::active()) {}

  JsonReadMode mode() const { return mode_; }
  // False for outside input: non-finite numbers and numbers beyond a float are refused.
  bool keepsImpossibleNumbers() const { return keepsImpossibleNumbers_; }

  [[noreturn]] void fail(std::string_view message) const {
    throw JsonReadError(path_.empty() ? std::string(message) : path_ + ": " + std::string(message));
  }

  // Runs fn while the place is extended by a key or an index. The steps are appended in place: every value read
  // passes here, and a step built first as its own string would cost a temporary each time.
  template <class Fn>
  decltype(auto) at(std::string_view key, Fn&& fn) {
    const std::size_t length = path_.size();
    if (!path_.empty()) path_ += '.';
    path_ += key;
    return within(length, std::forward<Fn>(fn));
  }
  template <class Fn>
  decltype(auto) at(std::size_t index, Fn&& fn) {
    const std::size_t length = path_.size();
    path_ += '[';
    path_ += std::to_string(index);
    path_ += ']';
    return within(length, std::forward<Fn>(fn));
  }

 private:
  // Runs fn, then cuts the place back to `length`, also when fn throws.
  template <class Fn>
  decltype(auto) within(std::size_t length, Fn&& fn) {
    struct Restore {
      std::string& path;
      std::size_t length;
      ~Restore() { path.resize(length); }
    } restore{path_, length};
    return fn();
  }

  JsonReadMode mode_;
  bool keepsImpossibleNumbers_;
  std::string path_;
};

inline constexpr std::string_view kTypeKey = "type";

template <class T>
Json writeValue(const T& value);

template <class T>
T readValue(const Json& json, JsonReadContext& context);

namespace detail {

// Non-finite numbers have no JSON number form; they travel as these texts so that no value is lost.
template <class F>
Json writeFloating(F value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
  if constexpr (std::is_same_v<F, float>) {
    // The double nearest to the float's own shortest text, so that it is written as that text.
    return std::stod(core::formatFloat(value));
  } else {
    return value;
  }
}

template <class F>
F readFloating(const Json& json, JsonReadContext& context) {
  if (json.is_null()) return 0;
  if (json.is_number()) {
    const double value = json.get<double>();
    if constexpr (std::is_same_v<F, float>) {
      if (std::abs(value) > std::numeric_limits<float>::max() && !context.keepsImpossibleNumbers()) {
        context.fail("number out of range: " + json.dump());
      }
    }
    return static_cast<F>(value);
  }
  if (json.is_string()) {
    const auto& text = json.get_ref<const std::string&>();
    const bool named = text == "NaN" || text == "Infinity" || text == "-Infinity";
    if (named && !context.keepsImpossibleNumbers()) context.fail("expected a finite number, got " + text);
    if (text == "NaN") return std::numeric_limits<F>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<F>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<F>::infinity();
  }
  context.fail("expected a number");
}

template <class I>
I readInteger(const Json& json, JsonReadContext& context) {
  constexpr auto kMin = std::numeric_limits<I>::min();
  constexpr auto kMax = std::numeric_limits<I>::max();
  if (json.is_null()) return 0;
  if (json.is_number_unsigned()) {
    const auto value = json.get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(kMax)) return static_cast<I>(value);
  } else if (json.is_number_integer()) {
    const auto value = json.get<std::int64_t>();
    if (value >= kMin && value <= kMax) return static_cast<I>(value);
  } else if (json.is_number_float()) {
    // A whole number written with a fraction ("7.0") is still that integer; anything else is refused.
    const double value = json.get<double>();
    if (std::trunc(value) == value && value >= static_cast<double>(kMin) && value < -static_cast<double>(kMin)) {
      return static_cast<I>(value);
    }
  } else {
    context.fail("expected an integer");
  }
  context.fail("integer out of range: " + json.dump());
}

template <Record R>
Json writeRecord(const R& record) {
  Json object = Json::object();
  if constexpr (PolymorphicRecord<R>) object[std::string(kTypeKey)] = std::string(RecordShape<R>::kType);
  forEachComponent<R>([&](const auto& c) { object[std::string(c.name)] = writeValue(std::invoke(c.get, record)); });
  return object;
}

template <Record R>
void rejectUnknownKeys(const Json& object, JsonReadContext& context) {
  for (const auto& item : object.items()) {
    const auto& key = item.key();  // a named reference: older compilers cannot capture structured bindings
    bool known = PolymorphicRecord<R> && key == kTypeKey;
    forEachComponent<R>([&](const auto& c) { known = known || key == c.name; });
    if (!known) context.fail("unknown key \"" + key + "\" for " + std::string(RecordShape<R>::kName));
  }
}

template <Record R>
R readRecord(const Json& json, JsonReadContext& context) {
  if (!json.is_object()) context.fail("expected an object for " + std::string(RecordShape<R>::kName));
  if (context.mode() == JsonReadMode::kStrict) rejectUnknownKeys<R>(json, context);
  static const Json kNull;
  const auto read = [&](const auto& c) {
    using Value = ComponentValue<R, std::decay_t<decltype(c)>>;
    const auto found = json.find(std::string(c.name));
    return context.at(c.name, [&] { return readValue<Value>(found == json.end() ? kNull : *found, context); });
  };
  try {
    // Braces keep the components' reading in declaration order.
    return std::apply([&](const auto&... c) { return R{read(c)...}; }, RecordShape<R>::fields());
  } catch (const std::invalid_argument& error) {
    context.fail(error.what());
  }
}

template <class... Kinds>
std::variant<Kinds...> readPolymorphic(const Json& json, JsonReadContext& context) {
  if (!json.is_object()) context.fail("expected an object");
  const auto type = json.find(std::string(kTypeKey));
  if (type == json.end() || !type->is_string()) context.fail("missing \"type\"");
  const auto& name = type->template get_ref<const std::string&>();
  std::optional<std::variant<Kinds...>> result;
  const auto tryKind = [&]<class Kind>() {
    if (!result && name == RecordShape<Kind>::kType) result.emplace(readRecord<Kind>(json, context));
  };
  (tryKind.template operator()<Kinds>(), ...);
  if (!result) context.at(kTypeKey, [&] { context.fail("\"" + name + "\" names no known kind"); });
  return std::move(*result);
}

}  // namespace detail

template <class T>
Json writeValue(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_floating_point_v<T>) {
    return detail::writeFloating(value);
  } else if constexpr (core::NamedEnum<T>) {
    return std::string(enumName(value));
  } else if constexpr (IsOptional<T>::value) {
    return value ? writeValue(*value) : Json();
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    for (const auto& element : value) array.push_back(writeValue(element));
    return array;
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([](const auto& alternative) { return detail::writeRecord(alternative); }, value);
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    return detail::writeRecord(value);
  }
}

// Reads one value; `json` is null for a missing key. Fails with JsonReadError.
template <class T>
T readValue(const Json& json, JsonReadContext& context) {
  if constexpr (std::is_same_v<T, bool>) {
    if (json.is_null()) return false;
    if (!json.is_boolean()) context.fail("expected true or false");
    return json.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    return detail::readInteger<T>(json, context);
  } else if constexpr (std::is_floating_point_v<T>) {
    return detail::readFloating<T>(json, context);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!json.is_string()) context.fail("expected a text");
    return json.get<std::string>();
  } else if constexpr (core::NamedEnum<T>) {
    if (json.is_string()) {
      if (auto constant = enumFromName<T>(json.get_ref<const std::string&>())) return *constant;
    }
    context.fail(json.dump() + " is not a constant of " + std::string(EnumNames<T>::kTypeName));
  } else if constexpr (IsOptional<T>::value) {
    if (json.is_null()) return std::nullopt;
    return readValue<typename T::value_type>(json, context);
  } else if constexpr (IsVector<T>::value) {
    T list;
    if (json.is_null()) return list;
    if (!json.is_array()) context.fail("expected an array");
    for (std::size_t i = 0; i < json.size(); ++i) {
      context.at(i, [&] {
        if (json[i].is_null()) context.fail("a list element must not be null");
        list.push_back(readValue<typename T::value_type>(json[i], context));
      });
    }
    return list;
  } else if constexpr (IsVariant<T>::value) {
    return [&]<class... Kinds>(std::variant<Kinds...>*) {
      return detail::readPolymorphic<Kinds...>(json, context);
    }(static_cast<T*>(nullptr));
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    return detail::readRecord<T>(json, context);
  }
}

}  // namespace tavo::records
