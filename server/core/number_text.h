#pragma once

#include <string>

namespace tavo::core {

// The one text form of floating-point numbers in logs, JSON and stored preferences: the shortest digits that
// read back to the same value, laid out as "7.0", "0.1", "1.0E-4", "NaN", "-Infinity". A float keeps its own
// shortest digits ("0.5093774"), never those of its widened double.
std::string shortestText(double value);
std::string shortestText(float value);

}  // namespace tavo::core
