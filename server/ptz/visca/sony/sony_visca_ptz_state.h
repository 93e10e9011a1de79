#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "ptz/sony/sony_model.h"
#include "ptz/visca/state/visca_ptz_state.h"

namespace tavo::ptz::visca::sony {

using ptz::sony::SonyModel;

// The white-balance modes a Sony camera reports, with their VISCA values.
enum class SonyWhiteBalanceMode { ATW = 4, MEMORY_A = 5, PRESET = 10 };
std::optional<SonyWhiteBalanceMode> sonyWhiteBalanceModeFromValue(int value);
std::string toString(SonyWhiteBalanceMode mode);

// A Sony camera over VISCA: recognises the model from the identification reply and converts raw positions
// through that model's tables; an ILME-FR7's tables follow the focal range of its lens.
class SonyViscaPTZState : public ViscaPTZState {
 public:
  static constexpr double kDefaultMinFocalLength = 28.0;
  static constexpr double kDefaultMaxFocalLength = 135.0;

  using ViscaPTZState::ViscaPTZState;

  // Stores the focal range (mm); an ILME-FR7 gets its tables rebuilt at once, other models at recognition.
  // Throws std::invalid_argument for min >= max while the tables are an ILME-FR7's (they stay as they were).
  void setFr7FocalLengths(double minFocalLength, double maxFocalLength);

  // PTZState
  double getHorizontalFOV() const override;
  // "Sony " + the model, or "Unknown Sony (<id>)" for an identified camera of no known model.
  std::optional<std::string> getModelName() const override;
  double getPanAngle() const override;
  double getTiltAngle() const override;

  // ViscaPTZState
  void apply(const StateUpdate& update, std::int64_t receivedNanos) override;
  std::shared_ptr<const CalibrationValues> getModelValues() const override;

  SonyModel getModel() const { return model_.load(); }
  std::optional<SonyWhiteBalanceMode> getWhiteBalanceMode() const;

 protected:
  void onViscaInfoChanged() override;

 private:
  std::atomic<SonyModel> model_{SonyModel::DEFAULT};
  mutable std::mutex mutex_;
  std::shared_ptr<const CalibrationValues> values_ = ptz::sony::infoOf(SonyModel::DEFAULT).values;
  double minFocalLength_ = kDefaultMinFocalLength;
  double maxFocalLength_ = kDefaultMaxFocalLength;
  std::optional<SonyWhiteBalanceMode> whiteBalanceMode_;
};

}  // namespace tavo::ptz::visca::sony

namespace tavo::core {

template <>
struct EnumNames<ptz::visca::sony::SonyWhiteBalanceMode> {
  static constexpr std::string_view kTypeName = "SonyWhiteBalanceMode";
  static constexpr std::array kValues{
      std::pair{ptz::visca::sony::SonyWhiteBalanceMode::ATW, std::string_view("ATW")},
      std::pair{ptz::visca::sony::SonyWhiteBalanceMode::MEMORY_A, std::string_view("MEMORY_A")},
      std::pair{ptz::visca::sony::SonyWhiteBalanceMode::PRESET, std::string_view("PRESET")}};
};

}  // namespace tavo::core
