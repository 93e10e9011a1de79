#pragma once

#include "director/tracking_director_configuration.h"
#include "records/horse_course_settings.h"

namespace tavo::director {

// What the horse-tracking director reads of its settings beyond every tracking director's: the wanted box height,
// how the rule of thirds places the horse, the adaptive sensitivity and the optional course.
class HorseTrackingConfiguration : public TrackingDirectorConfiguration {
 public:
  // The wanted height of the horse's box, as a fraction of the picture's height.
  virtual float targetShotSize() const = 0;
  virtual bool useTargetMovementForRuleOfThirds() const = 0;
  virtual bool useHorseDirectionForRuleOfThirds() const = 0;
  virtual bool useAdaptiveSensitivity() const = 0;
  virtual float adaptivityStrength() const = 0;
  virtual const records::HorseCourseSettings& course() const = 0;
};

}  // namespace tavo::director
