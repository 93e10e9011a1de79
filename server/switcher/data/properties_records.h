#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "switcher/data/switcher_properties.h"

namespace tavo::switcher {

namespace detail {
// What every record shares: the driver it is for and comparison through the record's own operator==.
template <typename Record, SwitcherDriver kDriver>
class PropertiesRecord : public SwitcherProperties {
 public:
  bool isFor(SwitcherDriver driver) const override { return driver == kDriver; }
  bool equals(const SwitcherProperties& other) const override {
    auto* same = dynamic_cast<const Record*>(&other);
    return same && *same == static_cast<const Record&>(*this);
  }
  bool operator==(const PropertiesRecord&) const { return true; }
};
}  // namespace detail

// The in-memory simulator; failConnection makes every connect fail after a second.
struct SimulatorProperties final : detail::PropertiesRecord<SimulatorProperties, SwitcherDriver::SIMULATOR> {
  std::string name = "Simulator";
  bool failConnection = false;

  bool operator==(const SimulatorProperties&) const = default;
  std::string_view typeName() const override { return "SimulatorProperties"; }
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
};

// The picture-in-picture set-up of one upstream keyer; backgroundInputId -1 when none is configured.
struct PiPConfig {
  std::int32_t keyerIndex = 0;
  std::int32_t backgroundInputId = -1;

  bool operator==(const PiPConfig&) const = default;
  std::string toString() const;
};

// An ATEM mixer reached through the companion program: its address and the M/E block that is driven.
struct AtemProperties final : detail::PropertiesRecord<AtemProperties, SwitcherDriver::ATEM> {
  std::string ip;
  std::int32_t meIndex = 0;
  std::vector<PiPConfig> pipConfigList;

  bool operator==(const AtemProperties&) const = default;
  std::string_view typeName() const override { return "AtemProperties"; }
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
};

// Families of Ross switchers; no command text depends on them.
enum class RossTalkModel { CARBONITE, GRAPHITE, ACUITY, VISION, OPEN_GEAR, ULTRIX };
// Mix/effects banks; the text RossTalk uses is "P/P" or the bank's digit.
enum class MENumber { P_P, ME1, ME2, ME3, ME4, ME5, ME6, ME7, ME8 };

std::string_view toString(RossTalkModel model);
std::string_view toString(MENumber me);
std::string_view rossTalkText(MENumber me);
std::optional<RossTalkModel> rossTalkModelFromName(std::string_view name);
std::optional<MENumber> meNumberFromName(std::string_view name);

struct RossTalkProperties final : detail::PropertiesRecord<RossTalkProperties, SwitcherDriver::ROSS_TALK> {
  std::string ip;
  std::int32_t port = 7788;
  RossTalkModel model = RossTalkModel::CARBONITE;
  MENumber me = MENumber::ME3;

  bool operator==(const RossTalkProperties&) const = default;
  std::string_view typeName() const override { return "RossTalkProperties"; }
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
};

struct VMixProperties final : detail::PropertiesRecord<VMixProperties, SwitcherDriver::V_MIX> {
  std::string ip = "localhost";
  std::int32_t port = 8099;
  std::int32_t transitionId = 0;  // 1 to 4; 0 cuts
  std::int32_t mixNumber = 0;     // 0 is the main mix
  std::vector<std::int32_t> relevantOverlays;

  bool operator==(const VMixProperties&) const = default;
  std::string_view typeName() const override { return "VMixProperties"; }
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
};

struct RolandV160Properties final : detail::PropertiesRecord<RolandV160Properties, SwitcherDriver::ROLAND_V160> {
  std::string ip = "192.168.0.1";
  std::int32_t port = 8023;
  std::string password;
  std::string key1BackgroundInput;
  std::string key2BackgroundInput;
  std::string key3BackgroundInput;
  std::string key4BackgroundInput;

  bool operator==(const RolandV160Properties&) const = default;
  std::string_view typeName() const override { return "RolandV160Properties"; }
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
  // The four background inputs in key order.
  std::vector<std::string> pnpBackgroundInputs() const;
};

struct OBSProperties final : detail::PropertiesRecord<OBSProperties, SwitcherDriver::OBS> {
  std::string host = "localhost";
  std::optional<std::int32_t> port = 4455;
  std::string password;  // empty or blank: none

  bool operator==(const OBSProperties&) const = default;
  std::string_view typeName() const override { return "OBSProperties"; }
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
};

}  // namespace tavo::switcher
