/*
 * Supplies constant calibration tables for camera models: an interpolator from raw zoom to field
 * of view, and speed lists for pan, tilt and zoom. Each set is built once, on first use, and
 * handed out by reference, so its address stays the same for the life of the program. A lookup by
 * model tries the model's own set, then that of its reference model, and ends at a default, so it
 * gives a set for any model value.
 */
#include "ptz/panasonic/calibration/values/calibration_values.h"

#include <array>

#include "ptz/panasonic/calibration/values/speed_tables.h"

namespace tavo::ptz::panasonic::calibration {
namespace {

// Steps of 273 from 1365 to 3549, then about half that up to 4095, so the narrow end is sampled
// more densely. Entry i belongs to entry i of a field-of-view array, so the two must keep the same
// length and order.
constexpr std::array<double, 13> kThirteenZooms = {1365, 1638, 1911, 2184, 2457, 2730, 3003,
                                                   3276, 3549, 3685, 3822, 3958, 4095};
// Even steps of 273 over the same range, 1365 to 4095. It pairs with the arrays of 11 entries;
// mixing the two grids would shift the field of view without any type error, since both reach the
// constructor as spans.
constexpr std::array<double, 11> kElevenZooms = {1365, 1638, 1911, 2184, 2457, 2730, 3003, 3276, 3549, 3822, 4095};

// Radians, falling as zoom rises: here from 1.01 at 1365 to 0.05 at 4095.
constexpr std::array<double, 13> kHE38Fovs = {
    1.0115081155405552,  0.8562497902110129,  0.7151379815610532,  0.5897025745803797, 0.4660250400072794,
    0.3568480379269837,  0.2659392768129776,  0.18554088210417385, 0.1238244804344664, 0.10039977206004722,
    0.08212075628997301, 0.0685852403498733,  0.04963519723534755};
constexpr std::array<double, 13> kHE40Fovs = {
    1.0402810948237837, 0.8793785141495448,  0.7331367320924793, 0.6031412510239131,  0.4749675479905938,
    0.36182152926528605, 0.2676078744542213, 0.1842866795150466, 0.12032664209028178, 0.09605035274486062,
    0.0771068223200196,  0.06307923674033068, 0.0434402844680875};
constexpr std::array<double, 13> kUE70Fovs = {
    1.0708390838732516, 0.9072208489370213,  0.7585108521561128,  0.6263213554246269, 0.49598438402445416,
    0.38092872863147337, 0.2851249705905328, 0.2003975113316522,  0.1353579800448135, 0.11067196446411397,
    0.09140871213723872, 0.07714437415491397, 0.05717396290783223};
constexpr std::array<double, 11> kUE150Fovs = {
    1.2684826409402612,  0.9112666104305204,  0.6922487042645323, 0.5484195778280962,
    0.43874741095027237, 0.33466345414397364, 0.2462472971493965, 0.1791601390941515,
    0.13115581636930315, 0.09054221529023737, 0.07789222773325845};
constexpr std::array<double, 11> kUE50Fovs = {
    1.2562022496352405,  0.9783669140437726, 0.7283668992670935,  0.5636554769868353,
    0.43569352938719696, 0.3443702835686855, 0.27596081932306366, 0.21353804432052204,
    0.1591407000595969,  0.1078951525170157, 0.06063296664662599};

// Holds its own interpolator but only references to the speed tables, which therefore have to
// outlive it. The getters return views into those tables, so no call copies 99 values and two sets
// built on one table expose the same storage.
class TableValues final : public CalibrationValues {
 public:
  TableValues(std::span<const double> zooms, std::span<const double> fovs, const SpeedTable& pan,
              const SpeedTable& tilt, const SpeedTable& zoom)
      : fovMapping_(zooms, fovs), pan_(pan), tilt_(tilt), zoom_(zoom) {}

  const core::LinearInterpolator& getFovMapping() const override { return fovMapping_; }
  std::span<const double> getPanSpeeds() const override { return pan_; }
  std::span<const double> getTiltSpeeds() const override { return tilt_; }
  std::span<const double> getZoomSpeeds() const override { return zoom_; }

 private:
  const core::LinearInterpolator fovMapping_;
  const SpeedTable& pan_;
  const SpeedTable& tilt_;
  const SpeedTable& zoom_;
};

}  // namespace

const CalibrationValues& he38CalibrationValues() {
  // A function-local static is initialised on the first call, and the language makes that hold for
  // concurrent first calls too. Callers may keep the reference and compare addresses.
  static const TableValues values(kThirteenZooms, kHE38Fovs, kHE38PanSpeeds, kHE38TiltSpeeds, kHE38ZoomSpeeds);
  return values;
}

const CalibrationValues& he40CalibrationValues() {
  static const TableValues values(kThirteenZooms, kHE40Fovs, kHE40PanSpeeds, kHE40TiltSpeeds, kHE40ZoomSpeeds);
  return values;
}

const CalibrationValues& ue150CalibrationValues() {
  static const TableValues values(kElevenZooms, kUE150Fovs, kUE150PanSpeeds, kUE150TiltSpeeds, kUE150ZoomSpeeds);
  return values;
}

const CalibrationValues& ue50CalibrationValues() {
  static const TableValues values(kElevenZooms, kUE50Fovs, kUE50PanSpeeds, kUE50TiltSpeeds, kUE50ZoomSpeeds);
  return values;
}

const CalibrationValues& ue70CalibrationValues() {
  static const TableValues values(kThirteenZooms, kUE70Fovs, kHE40PanSpeeds, kHE40TiltSpeeds, kHE40ZoomSpeeds);
  return values;
}

namespace {

// Lists only the models with a set of their own; nullptr tells the caller to go on to the next
// step.
const CalibrationValues* entryOf(PanasonicPTZModel model) {
  switch (model) {
    case PanasonicPTZModel::AW_HE70:
      // AW_HE70 stands for the HE38 line here. Models such as AW_HN38 arrive at this case through
      // their reference model.
      return &he38CalibrationValues();
    case PanasonicPTZModel::AW_HE40:
    case PanasonicPTZModel::AW_HN40:
      return &he40CalibrationValues();
    case PanasonicPTZModel::AW_UE50:
      return &ue50CalibrationValues();
    case PanasonicPTZModel::AW_UE70:
      return &ue70CalibrationValues();
    case PanasonicPTZModel::AW_UE150:
      return &ue150CalibrationValues();
    default:
      return nullptr;
  }
}

}  // namespace

const CalibrationValues& CalibrationData::getCalibrationValues(PanasonicPTZModel model) {
  // The own entry has to come first: the reference model of AW_HE40 is AW_HE70, so the other order
  // would give it the HE38 tables.
  if (const auto* own = entryOf(model)) return *own;
  // One step is enough, because a reference model is its own reference. AW_UE155 finds its set
  // here through AW_UE150, while AW_HE42 leads to AW_HE75, which has none, and falls to the
  // default below.
  if (const auto* reference = entryOf(getReferenceModel(model))) return *reference;
  return ue150CalibrationValues();
}

}  // namespace tavo::ptz::panasonic::calibration
