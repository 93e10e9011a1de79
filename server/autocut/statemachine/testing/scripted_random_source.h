#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "autocut/statemachine/random_source.h"

namespace tavo::autocut::testing {

// Answers the draws a test scripted, in order, and records every draw, so that "nothing is drawn" and "one
// draw in [0, 3)" can be checked. A draw that was not scripted fails the test's operation.
class ScriptedRandomSource final : public RandomSource {
 public:
  ScriptedRandomSource& floats(std::vector<float> values) {
    floats_.insert(floats_.end(), values.begin(), values.end());
    return *this;
  }
  ScriptedRandomSource& ints(std::vector<std::int32_t> values) {
    ints_.insert(ints_.end(), values.begin(), values.end());
    return *this;
  }

  // RandomSource
  float nextFloat() override {
    draws_.push_back("float");
    return take(floats_, "float");
  }
  std::int32_t nextInt(std::int32_t bound) override {
    draws_.push_back("int " + std::to_string(bound));
    auto value = take(ints_, "int");
    if (value < 0 || value >= bound) throw std::logic_error("scripted int outside [0, bound)");
    return value;
  }
  double nextDouble() override {
    draws_.push_back("double");
    return take(floats_, "double");
  }

  // "float", "int 3", ... in the order drawn; then forgotten.
  std::vector<std::string> takeDraws() { return std::exchange(draws_, {}); }
  bool exhausted() const { return floats_.empty() && ints_.empty(); }

 private:
  template <typename T>
  static T take(std::deque<T>& values, const char* kind) {
    if (values.empty()) throw std::logic_error(std::string("unscripted ") + kind + " draw");
    T value = values.front();
    values.pop_front();
    return value;
  }

  std::deque<float> floats_;
  std::deque<std::int32_t> ints_;
  std::vector<std::string> draws_;
};

}  // namespace tavo::autocut::testing
