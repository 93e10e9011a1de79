/*
 * Converts the settings records of the switcher drivers to log text and JSON, and reads them back
 * from JSON. readProperties starts from a record with its default values and lets Reader overwrite
 * the members that are present, so partial JSON is enough. Reader and the enum lookups work from
 * the same names that toJson writes, so both sides must change together. Invalid input ends in
 * std::invalid_argument, and the half-read record is dropped.
 */
#include "switcher/data/properties_records.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "core/json_reader.h"
#include "switcher/data/list_text.h"

namespace tavo::switcher {
namespace {

using Json = nlohmann::ordered_json;

// Always three stars, so the log shows that a password is set but not its length; an empty one
// stays empty.
std::string mask(const std::string& password) {
  return password.empty() ? "" : "***";
}

// Reads the members of one record: an absent or null member keeps the default, a member of the wrong type is
// refused with the record's and the member's name.
class Reader {
 public:
  // Keeps a reference to the JSON and a view of the name, so both must outlive the reader.
  Reader(const Json& json, std::string_view record) : json_(json), record_(record) {
    if (!json.is_object()) fail("", "must be a JSON object");
  }

  void text(const char* key, std::string& into) const {
    if (auto* value = find(key)) {
      if (!value->is_string()) fail(key, "must be a text");
      into = value->get<std::string>();
    }
  }
  void integer(const char* key, std::int32_t& into) const {
    if (auto* value = find(key)) into = toInt(*value, key);
  }
  // For members that may be unset. A JSON null does not clear the value; as everywhere in this
  // class it leaves what `into` already holds.
  void integer(const char* key, std::optional<std::int32_t>& into) const {
    if (auto* value = find(key)) into = toInt(*value, key);
  }
  void boolean(const char* key, bool& into) const {
    if (auto* value = find(key)) {
      if (!value->is_boolean()) fail(key, "must be true or false");
      into = value->get<bool>();
    }
  }
  void integers(const char* key, std::vector<std::int32_t>& into) const {
    if (auto* value = find(key)) {
      if (!value->is_array()) fail(key, "must be a list of integers");
      // The list in the JSON replaces the default one and is not appended to it. An empty list
      // therefore clears the defaults, while an absent or null one keeps them.
      into.clear();
      for (const auto& item : *value) into.push_back(toInt(item, key));
    }
  }
  template <typename E, typename FromName>
  void constant(const char* key, E& into, FromName fromName) const {
    if (auto* value = find(key)) {
      std::optional<E> parsed;
      // `parsed` stays empty both for a value that is no string and for an unknown name, so the
      // two share one refusal.
      if (value->is_string()) parsed = fromName(value->get<std::string>());
      if (!parsed) fail(key, "names no constant");
      into = *parsed;
    }
  }
  // The members of a list of objects, each read by `readItem`.
  template <typename T, typename ReadItem>
  void objects(const char* key, std::vector<T>& into, ReadItem readItem) const {
    if (auto* value = find(key)) {
      if (!value->is_array()) fail(key, "must be a list");
      into.clear();
      // Items are read under the outer record's name, so a bad item is reported with that name and
      // its own member. A null item is refused as no object, unlike a null member, which is
      // skipped.
      for (const auto& item : *value) into.push_back(readItem(Reader(item, record_)));
    }
  }

 private:
  // Points into json_, or is null for both an absent and a null member, which is how the two come
  // to mean "keep the default".
  const Json* find(const char* key) const {
    auto it = json_.find(key);
    return it == json_.end() || it->is_null() ? nullptr : &*it;
  }
  std::int32_t toInt(const Json& value, const char* key) const {
    // Numbers with a fraction part are refused even when whole: 3.0 is stored as floating point,
    // not as an integer.
    if (!value.is_number_integer()) fail(key, "must be an integer");
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // The JSON library keeps parsed non-negative integers as unsigned 64-bit values. They are
    // compared as such, since reading 18446744073709551615 as signed would turn it into -1 and let
    // it pass the range check.
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(kMax)) fail(key, "is out of range");
      return static_cast<std::int32_t>(value.get<std::uint64_t>());
    }
    auto number = value.get<std::int64_t>();
    // Negative numbers arrive here, and so do positive ones when the JSON was built in code from
    // signed integers; hence both limits.
    if (number < std::numeric_limits<std::int32_t>::min() || number > kMax) fail(key, "is out of range");
    return static_cast<std::int32_t>(number);
  }
  // Gives messages such as "<record> member 'port' is out of range"; with an empty key the member
  // part is left out.
  [[noreturn]] void fail(std::string_view key, std::string_view problem) const {
    std::string message(record_);
    if (!key.empty()) message += std::string(" member '") + std::string(key) + "'";
    throw std::invalid_argument(message + " " + std::string(problem));
  }

  const Json& json_;
  std::string_view record_;
};

// Used in both directions, by toString and rossTalkModelFromName. The names end up in written
// JSON, so renaming one makes records that hold the old name unreadable.
constexpr std::array<std::pair<RossTalkModel, std::string_view>, 6> kModels{{
    {RossTalkModel::CARBONITE, "CARBONITE"},
    {RossTalkModel::GRAPHITE, "GRAPHITE"},
    {RossTalkModel::ACUITY, "ACUITY"},
    {RossTalkModel::VISION, "VISION"},
    {RossTalkModel::OPEN_GEAR, "OPEN_GEAR"},
    {RossTalkModel::ULTRIX, "ULTRIX"},
}};
// `name` is the constant's name for JSON and logs, `text` the form that rossTalkText returns; they
// differ in each row, as "P_P" and "P/P" do.
struct MEName {
  MENumber me;
  std::string_view name;
  std::string_view text;
};
// The size is given by hand and must grow with the rows. A constant without a row would get the
// fallbacks of toString and rossTalkText and could not be read by name.
constexpr std::array<MEName, 9> kBanks{{
    {MENumber::P_P, "P_P", "P/P"},
    {MENumber::ME1, "ME1", "1"},
    {MENumber::ME2, "ME2", "2"},
    {MENumber::ME3, "ME3", "3"},
    {MENumber::ME4, "ME4", "4"},
    {MENumber::ME5, "ME5", "5"},
    {MENumber::ME6, "ME6", "6"},
    {MENumber::ME7, "ME7", "7"},
    {MENumber::ME8, "ME8", "8"},
}};

}  // namespace

std::string_view toString(RossTalkModel model) {
  for (const auto& [value, name] : kModels) {
    if (value == model) return name;
  }
  // Reached only by a value that has no row in kModels.
  return "CARBONITE";
}
// Exact match, case included; the caller decides what an unknown name means.
std::optional<RossTalkModel> rossTalkModelFromName(std::string_view name) {
  for (const auto& [value, text] : kModels) {
    if (text == name) return value;
  }
  return std::nullopt;
}
std::string_view toString(MENumber me) {
  for (const auto& bank : kBanks) {
    if (bank.me == me) return bank.name;
  }
  return "ME3";
}
// ME1 gives "1" and P_P gives "P/P". This form does not read back: meNumberFromName knows "ME1",
// not "1".
std::string_view rossTalkText(MENumber me) {
  for (const auto& bank : kBanks) {
    if (bank.me == me) return bank.text;
  }
  return "3";
}
std::optional<MENumber> meNumberFromName(std::string_view name) {
  for (const auto& bank : kBanks) {
    if (bank.name == name) return bank.me;
  }
  return std::nullopt;
}

std::string SimulatorProperties::toString() const {
  return "SimulatorProperties[name=" + name + ", failConnection=" + (failConnection ? "true" : "false") + "]";
}
// Json is the ordered variant, so members are written in the order listed here.
Json SimulatorProperties::toJson() const {
  return Json{{"name", name}, {"failConnection", failConnection}};
}

std::string PiPConfig::toString() const {
  return "PiPConfig[keyerIndex=" + std::to_string(keyerIndex) +
         ", backgroundInputId=" + std::to_string(backgroundInputId) + "]";
}

std::string AtemProperties::toString() const {
  // PiPConfig is neither a number nor convertible to a string, so listText prints each item
  // through its toString.
  return "AtemProperties[ip=" + ip + ", meIndex=" + std::to_string(meIndex) +
         ", pipConfigList=" + listText(pipConfigList) + "]";
}
Json AtemProperties::toJson() const {
  // Started as an array on purpose: a default-constructed Json is null, and an empty list would be
  // written as null, which reads back as "keep the default".
  Json list = Json::array();
  for (const auto& pip : pipConfigList) {
    list.push_back(Json{{"keyerIndex", pip.keyerIndex}, {"backgroundInputId", pip.backgroundInputId}});
  }
  return Json{{"ip", ip}, {"meIndex", meIndex}, {"pipConfigList", std::move(list)}};
}

std::string RossTalkProperties::toString() const {
  // The qualification is needed: inside the class the member toString hides the free functions of
  // that name.
  return "RossTalkProperties[ip=" + ip + ", port=" + std::to_string(port) +
         ", model=" + std::string(switcher::toString(model)) + ", me=" + std::string(switcher::toString(me)) + "]";
}
Json RossTalkProperties::toJson() const {
  return Json{{"ip", ip}, {"port", port}, {"model", switcher::toString(model)}, {"me", switcher::toString(me)}};
}

std::string VMixProperties::toString() const {
  return "VMixProperties[ip=" + ip + ", port=" + std::to_string(port) +
         ", transitionId=" + std::to_string(transitionId) + ", mixNumber=" + std::to_string(mixNumber) +
         ", relevantOverlays=" + listText(relevantOverlays) + "]";
}
Json VMixProperties::toJson() const {
  return Json{{"ip", ip},
              {"port", port},
              {"transitionId", transitionId},
              {"mixNumber", mixNumber},
              {"relevantOverlays", relevantOverlays}};
}

std::string RolandV160Properties::toString() const {
  // Masked here because this text is meant for display; toJson writes the real password, so that a
  // record survives being written and read back.
  return "RolandV160Properties[ip=" + ip + ", port=" + std::to_string(port) + ", password=" + mask(password) +
         ", key1BackgroundInput=" + key1BackgroundInput + ", key2BackgroundInput=" + key2BackgroundInput +
         ", key3BackgroundInput=" + key3BackgroundInput + ", key4BackgroundInput=" + key4BackgroundInput + "]";
}
Json RolandV160Properties::toJson() const {
  return Json{{"ip", ip},
              {"port", port},
              {"password", password},
              {"key1BackgroundInput", key1BackgroundInput},
              {"key2BackgroundInput", key2BackgroundInput},
              {"key3BackgroundInput", key3BackgroundInput},
              {"key4BackgroundInput", key4BackgroundInput}};
}
// Position 0 belongs to key 1 and position 3 to key 4. Unset inputs stay in the list as they are,
// so the positions hold.
std::vector<std::string> RolandV160Properties::pnpBackgroundInputs() const {
  return {key1BackgroundInput, key2BackgroundInput, key3BackgroundInput, key4BackgroundInput};
}

std::string OBSProperties::toString() const {
  return "OBSProperties[host=" + host + ", port=" + (port ? std::to_string(*port) : "null") +
         ", password=" + mask(password) + "]";
}
Json OBSProperties::toJson() const {
  // Both branches are made Json because a number and nullptr have no common type. An unset port is
  // written as null, which on reading leaves the default.
  return Json{{"host", host}, {"port", port ? Json(*port) : Json(nullptr)}, {"password", password}};
}

SwitcherPropertiesPtr defaultProperties(SwitcherDriver driver) {
  // There is no default branch, so a compiler can warn about a driver that is missing here. The
  // throw below catches values outside the enum.
  switch (driver) {
    case SwitcherDriver::ATEM:
      return std::make_shared<const AtemProperties>();
    case SwitcherDriver::SIMULATOR:
      return std::make_shared<const SimulatorProperties>();
    case SwitcherDriver::ROSS_TALK:
      return std::make_shared<const RossTalkProperties>();
    case SwitcherDriver::V_MIX:
      return std::make_shared<const VMixProperties>();
    case SwitcherDriver::ROLAND_V160:
      return std::make_shared<const RolandV160Properties>();
    case SwitcherDriver::OBS:
      return std::make_shared<const OBSProperties>();
  }
  throw std::invalid_argument("Unknown switcher implementation");
}

std::string_view propertiesTypeName(SwitcherDriver driver) {
  // The record made here is gone once the call returns, so typeName() has to refer to text that
  // does not belong to the record.
  return defaultProperties(driver)->typeName();
}

SwitcherPropertiesPtr readProperties(SwitcherDriver driver, const Json& json) {
  // JSON null means no properties at all and gives a null pointer, not a record of defaults;
  // callers must expect it.
  if (json.is_null()) return nullptr;
  // Throws for an unknown driver before anything is read. The name stays alive in this function as
  // long as `read`, which only views it.
  auto record = propertiesTypeName(driver);
  Reader read(json, record);
  switch (driver) {
    case SwitcherDriver::ATEM: {
      auto properties = std::make_shared<AtemProperties>();
      read.text("ip", properties->ip);
      read.integer("meIndex", properties->meIndex);
      // Each item starts from a PiPConfig with default values, so an item may leave out either
      // member.
      read.objects("pipConfigList", properties->pipConfigList, [](const Reader& item) {
        PiPConfig pip;
        item.integer("keyerIndex", pip.keyerIndex);
        item.integer("backgroundInputId", pip.backgroundInputId);
        return pip;
      });
      return properties;
    }
    case SwitcherDriver::SIMULATOR: {
      auto properties = std::make_shared<SimulatorProperties>();
      read.text("name", properties->name);
      read.boolean("failConnection", properties->failConnection);
      return properties;
    }
    case SwitcherDriver::ROSS_TALK: {
      auto properties = std::make_shared<RossTalkProperties>();
      read.text("ip", properties->ip);
      read.integer("port", properties->port);
      read.constant("model", properties->model, rossTalkModelFromName);
      // Takes the constant's name, such as "ME1" or "P_P".
      read.constant("me", properties->me, meNumberFromName);
      return properties;
    }
    case SwitcherDriver::V_MIX: {
      auto properties = std::make_shared<VMixProperties>();
      read.text("ip", properties->ip);
      read.integer("port", properties->port);
      read.integer("transitionId", properties->transitionId);
      read.integer("mixNumber", properties->mixNumber);
      read.integers("relevantOverlays", properties->relevantOverlays);
      return properties;
    }
    case SwitcherDriver::ROLAND_V160: {
      auto properties = std::make_shared<RolandV160Properties>();
      read.text("ip", properties->ip);
      read.integer("port", properties->port);
      read.text("password", properties->password);
      read.text("key1BackgroundInput", properties->key1BackgroundInput);
      read.text("key2BackgroundInput", properties->key2BackgroundInput);
      read.text("key3BackgroundInput", properties->key3BackgroundInput);
      read.text("key4BackgroundInput", properties->key4BackgroundInput);
      return properties;
    }
    case SwitcherDriver::OBS: {
      auto properties = std::make_shared<OBSProperties>();
      read.text("host", properties->host);
      // Picks the overload for optional values, since this port may be unset.
      read.integer("port", properties->port);
      read.text("password", properties->password);
      return properties;
    }
  }
  throw std::invalid_argument("Unknown switcher implementation");
}

// Parses the text and goes on as above. Malformed JSON is turned into std::invalid_argument too,
// so callers handle one exception type for broken text and for wrong members. The text "null"
// gives a null pointer.
SwitcherPropertiesPtr readProperties(SwitcherDriver driver, std::string_view jsonText) {
  Json json;
  try {
    json = core::readOrderedJson(jsonText);
  } catch (const core::MalformedJsonError& error) {
    throw std::invalid_argument(std::string("Unreadable switcher properties: ") + error.what());
  }
  return readProperties(driver, json);
}

}  // namespace tavo::switcher
