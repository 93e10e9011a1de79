#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/enum_names.h"
#include "runtime/stream.h"

namespace tavo::ptz {

// What a positional autofocus keeps in view while it focuses.
enum class FocusTrackMode { GLOBAL, FACE, FOREGROUND };
std::string toString(FocusTrackMode mode);
// The exact constant name; nullopt for anything else.
std::optional<FocusTrackMode> focusTrackModeFromName(std::string_view name);

// The focus forms shared by every camera kind that reads or takes one, as the operator sees them.
// Manual focus at a motor position, a fraction of the motor's range.
struct ManualFocusState {
  double position = 0;
  bool operator==(const ManualFocusState&) const = default;
};

// A single autofocus on a point of the picture (fractions of its width and height).
struct StaticAutoFocusState {
  double x = 0;
  double y = 0;
  FocusTrackMode trackMode = FocusTrackMode::GLOBAL;
  bool operator==(const StaticAutoFocusState&) const = default;
};

// A continuous autofocus that keeps refocusing on a point.
struct ContinuousAutoFocusState {
  double x = 0;
  double y = 0;
  FocusTrackMode trackMode = FocusTrackMode::GLOBAL;
  bool operator==(const ContinuousAutoFocusState&) const = default;
};

using FocusState = std::variant<ManualFocusState, StaticAutoFocusState, ContinuousAutoFocusState>;

// Any focus setting of a camera. The camera kinds that report or take one define the concrete records; they
// compare by value through equals().
class Focus {
 public:
  virtual ~Focus() = default;
  virtual bool equals(const Focus& other) const = 0;
  virtual std::int32_t hashCode() const = 0;
  virtual std::string toString() const = 0;
  // The shared form of this focus; none for a kind that has none.
  virtual std::optional<FocusState> toFocusState() const { return std::nullopt; }
};

// The two families of focus settings.
class AutoFocus : public Focus {};
class ManualFocus : public Focus {};

// An autofocus aimed at a point of the picture (fractions of its width and height).
class PositionalAutoFocus : public AutoFocus {
 public:
  virtual double x() const = 0;
  virtual double y() const = 0;
  // Both coordinates within `tolerance` (inclusive) of the other's.
  bool isCloseTo(const PositionalAutoFocus& other, double tolerance) const;
  // A single autofocus at the point, keeping the whole picture in view.
  std::optional<FocusState> toFocusState() const override;
};

// A controller whose focus can be read and applied; camera synchronisation copies focus through it.
class SupportsFocus {
 public:
  virtual ~SupportsFocus() = default;
  virtual runtime::Stream<std::shared_ptr<const Focus>> getFocus() = 0;
  virtual runtime::Stream<std::monostate> setFocus(std::shared_ptr<const Focus> focus) = 0;
};

// The latest focus a camera reported and when (clock nanoseconds). An absent focus is allowed.
class FocusUpdate {
 public:
  FocusUpdate(std::shared_ptr<const Focus> focus, std::int64_t updatedAt)
      : focus_(std::move(focus)), updatedAt_(updatedAt) {}

  const std::shared_ptr<const Focus>& focus() const { return focus_; }
  std::int64_t updatedAt() const { return updatedAt_; }

  bool operator==(const FocusUpdate& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "FocusUpdate[focus=..., updatedAt=12]"

 private:
  std::shared_ptr<const Focus> focus_;
  std::int64_t updatedAt_;
};

// Two focus settings of equal value; two absent ones are equal.
bool sameFocus(const Focus* a, const Focus* b);

}  // namespace tavo::ptz

namespace tavo::core {

template <>
struct EnumNames<ptz::FocusTrackMode> {
  static constexpr std::string_view kTypeName = "ObsbotAutoFocusTrackMode";
  static constexpr std::array kValues{std::pair{ptz::FocusTrackMode::GLOBAL, std::string_view("GLOBAL")},
                                      std::pair{ptz::FocusTrackMode::FACE, std::string_view("FACE")},
                                      std::pair{ptz::FocusTrackMode::FOREGROUND, std::string_view("FOREGROUND")}};
};

}  // namespace tavo::core
