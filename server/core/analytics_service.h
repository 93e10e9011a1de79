#pragma once

namespace tavo::core {

// Usage analytics as the preferences see it: switched on and off with the data-collection preference.
// The analytics area implements it; the preferences call it after storing the new value.
class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;

  // Opens analytics when `enabled`, closes it otherwise. Failures reach the caller.
  virtual void update(bool enabled) = 0;
};

}  // namespace tavo::core
