#pragma once

#include <string>

// Number texts in the form the stored JSON and the log lines use: the shortest decimal that reads back to the same
// value, written as Java writes it ("7.0", "0.1", "1.0E-4", "NaN", "-Infinity"). A float keeps its own shortest
// form ("0.5093774") and is never widened first.
namespace tavo::core {

std::string formatDouble(double value);
std::string formatFloat(float value);

}  // namespace tavo::core
