/*
 * Declares one class per camera request, all used through the same three overrides: text, endpoint
 * and reply handler. Queries take no arguments and are read through their getters after a reply
 * has been handled. Settings keep their constructor arguments, use them for the request text, and
 * most of them check the echo against the same values. Some queries and one move command exist
 * only on certain models, so their static isSupported() should be asked before one is created.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ptz/panasonic/calibration/values/panasonic_ptz_model.h"
#include "ptz/panasonic/panasonic_ptz_command.h"

// The Panasonic CGI commands: each builds its request text, names its endpoint and checks or parses the
// camera's echo. Arguments and results are raw camera units; nothing is converted or clamped here. A wrong,
// malformed or error reply is logged as a warning (through a logger named after the class) and never fails
// the command. Seven class names are VISCA's too, hence the namespace of their own.
namespace tavo::ptz::panasonic::commands {

// How the camera is mounted; HANGING mirrors pan and tilt.
enum class InstallPosition { DESKTOP, HANGING };
std::string_view nameOf(InstallPosition position);

// Query for the autofocus state.
class GetAutoFocusCommand final : public PanasonicPTZCommand {
 public:
  std::string getCommand() const override { return "#D1"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;
  // False also before a reply and after a rejected one; there is no separate flag to tell these
  // from autofocus being off.
  bool isAutoFocus() const { return autoFocus_; }

 private:
  bool autoFocus_ = false;
};

class GetGainCommand final : public PanasonicPTZCommand {
 public:
  std::string getCommand() const override { return "QGU"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::CAM; }
  void receiveResponse(const std::string& reply) override;
  std::int32_t getGain() const { return gain_; }
  // Whether a reply gave the gain; without one getGain() is only the initial 0.
  bool hasGain() const { return parsed_; }

 private:
  std::int32_t gain_ = 0;
  // Separates a gain of 0 read from the camera from the initial 0.
  bool parsed_ = false;
};

class GetInstallPositionCommand final : public PanasonicPTZCommand {
 public:
  // The PTZ requests start with '#', the CAM requests do not; text and endpoint must be changed
  // together.
  std::string getCommand() const override { return "#INS"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;
  // None until a reply was handled; every handled reply sets it.
  std::optional<InstallPosition> getInstallPosition() const { return position_; }

 private:
  std::optional<InstallPosition> position_;
};

class GetModelNumberCommand final : public PanasonicPTZCommand {
 public:
  std::string getCommand() const override { return "QID"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::CAM; }
  void receiveResponse(const std::string& reply) override;
  // None until a reply was handled. After that it holds a model, with DEFAULT for an unknown name
  // or an unexpected reply.
  std::optional<PanasonicPTZModel> getModel() const { return model_; }

 private:
  std::optional<PanasonicPTZModel> model_;
};

// Pan and tilt, zoom, or all three: the position queries share what the poll needs of them.
class PositionQuery : public PanasonicPTZCommand {
 public:
  // Zero until read. A subclass fills only the values its reply carries, and a partly readable
  // reply may already have changed some of them, so check isRecognised() before use.
  std::int32_t getPan() const { return pan_; }
  std::int32_t getTilt() const { return tilt_; }
  std::int32_t getZoom() const { return zoom_; }
  // Whether the reply was recognised and every field read; the poll stores nothing otherwise.
  bool isRecognised() const { return recognised_; }

 protected:
  std::int32_t pan_ = 0;
  std::int32_t tilt_ = 0;
  std::int32_t zoom_ = 0;
  // Set as the last step of parsing, once every field of the reply was read.
  bool recognised_ = false;
};

// Reads pan and tilt only; getZoom() stays 0.
class GetPanTiltPositionCommand final : public PositionQuery {
 public:
  std::string getCommand() const override { return "#APC"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;
  // Static, so a caller can choose the query before creating one. Some models support this and the
  // combined query, and AK_UB300 supports neither, so one answer does not follow from the other.
  static bool isSupported(PanasonicPTZModel model);
};

// Reads pan, tilt and zoom from a single reply, which saves the separate zoom query.
class GetPanTiltZoomFocusIrisConvenienceCommand final : public PositionQuery {
 public:
  std::string getCommand() const override { return "#PTV"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;
  static bool isSupported(PanasonicPTZModel model);
};

// Reads zoom only, so getPan() and getTilt() stay 0 even when the reply is recognised.
class GetZoomPositionCommand final : public PositionQuery {
 public:
  std::string getCommand() const override { return "#GZ"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;
};

class SetAutoFocusCommand final : public PanasonicPTZCommand {
 public:
  explicit SetAutoFocusCommand(bool autoFocus) : autoFocus_(autoFocus) {}
  std::string getCommand() const override { return autoFocus_ ? "#D11" : "#D10"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;

 private:
  // Serves twice: it selects the request text and is the state the echo must show.
  bool autoFocus_;
};

class SetGainCommand final : public PanasonicPTZCommand {
 public:
  explicit SetGainCommand(std::int32_t gain) : gain_(gain) {}
  std::string getCommand() const override;
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::CAM; }
  void receiveResponse(const std::string& reply) override;

 private:
  // Sent as two hex digits, so 0 to 255 fits the field. The echo must have the same fixed width.
  std::int32_t gain_;
};

// Sets the pan/tilt speed mode the drive commands are meant for; the reply is not looked at.
class SetPTSpeedModeCommand final : public PanasonicPTZCommand {
 public:
  std::string getCommand() const override { return "OSJ:2D:0"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::CAM; }
  // Empty on purpose: even an error reply passes without a log line.
  void receiveResponse(const std::string&) override {}
};

class SetPanTiltPositionCommand final : public PanasonicPTZCommand {
 public:
  SetPanTiltPositionCommand(std::int32_t pan, std::int32_t tilt) : pan_(pan), tilt_(tilt) {}
  std::string getCommand() const override;
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;

  // Compares the arguments only, not whether a command was executed, so a spent command equals a
  // new one with the same target.
  bool operator==(const SetPanTiltPositionCommand& other) const { return pan_ == other.pan_ && tilt_ == other.tilt_; }
  // Built from the same members as operator==; a member added to one must be added to the other.
  std::int32_t hashCode() const;

 private:
  // Raw position, sent as four hex digits (0 to 65535).
  std::int32_t pan_;
  std::int32_t tilt_;
};

// Moves to an absolute position like SetPanTiltPositionCommand, but also sends how fast to go.
class SetPanTiltPositionWithSpeedCommand final : public PanasonicPTZCommand {
 public:
  // The ordinal is the digit sent.
  enum class PresetSpeedTable { SLOW, MID, FAST };

  SetPanTiltPositionWithSpeedCommand(std::int32_t pan, std::int32_t tilt, std::int32_t speed,
                                     PresetSpeedTable speedTable)
      : pan_(pan), tilt_(tilt), speed_(speed), speedTable_(speedTable) {}
  std::string getCommand() const override;
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;
  // Narrower than for the plain move, which has no such check.
  static bool isSupported(PanasonicPTZModel model);

  bool operator==(const SetPanTiltPositionWithSpeedCommand& other) const {
    return pan_ == other.pan_ && tilt_ == other.tilt_ && speed_ == other.speed_ && speedTable_ == other.speedTable_;
  }
  std::int32_t hashCode() const;

 private:
  std::int32_t pan_;
  std::int32_t tilt_;
  // Sent as two hex digits, unlike the drive speeds further down, which are decimal.
  std::int32_t speed_;
  // Its numeric value goes into the request, so reordering the enum would change what is sent.
  PresetSpeedTable speedTable_;
};

using PresetSpeedTable = SetPanTiltPositionWithSpeedCommand::PresetSpeedTable;
// Found for the nested enum through the alias above, which lets callers write PresetSpeedTable
// without the class name.
std::string_view nameOf(PresetSpeedTable table);

// Raw drive speeds 1..99, 50 stops.
class SetPanTiltSpeedCommand final : public PanasonicPTZCommand {
 public:
  // Both speeds take two decimal digits in the request; a value above 99 would make the text
  // longer than the fixed layout.
  SetPanTiltSpeedCommand(std::int32_t panSpeed, std::int32_t tiltSpeed) : panSpeed_(panSpeed), tiltSpeed_(tiltSpeed) {}
  std::string getCommand() const override;
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;

  bool operator==(const SetPanTiltSpeedCommand& other) const {
    // Pan and tilt are compared separately, so swapped speeds are not equal.
    return panSpeed_ == other.panSpeed_ && tiltSpeed_ == other.tiltSpeed_;
  }
  std::int32_t hashCode() const;

 private:
  std::int32_t panSpeed_;
  std::int32_t tiltSpeed_;
};

// Switches zoom compensation; `enabled_` picks the request digit and is compared with the echoed
// one.
class SetZoomCompensationCommand final : public PanasonicPTZCommand {
 public:
  explicit SetZoomCompensationCommand(bool enabled) : enabled_(enabled) {}
  std::string getCommand() const override { return enabled_ ? "#SWZ1" : "#SWZ0"; }
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;

 private:
  bool enabled_;
};

// Moves the zoom to an absolute position, in contrast to SetZoomSpeedCommand, which sets a drive
// speed.
class SetZoomPositionCommand final : public PanasonicPTZCommand {
 public:
  explicit SetZoomPositionCommand(std::int32_t zoom) : zoom_(zoom) {}
  std::string getCommand() const override;
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;

  bool operator==(const SetZoomPositionCommand& other) const { return zoom_ == other.zoom_; }
  std::int32_t hashCode() const;

 private:
  // Sent as three hex digits, so 4095 (FFF) is the largest value that fits.
  std::int32_t zoom_;
};

// Raw zoom drive speed in two decimal digits. The speed tables cover raw 1 to 99, with 50 as
// standstill.
class SetZoomSpeedCommand final : public PanasonicPTZCommand {
 public:
  explicit SetZoomSpeedCommand(std::int32_t speed) : speed_(speed) {}
  std::string getCommand() const override;
  PanasonicPTZCommandEndpoint getEndpoint() const override { return PanasonicPTZCommandEndpoint::PTZ; }
  void receiveResponse(const std::string& reply) override;
  // Gives back the raw speed passed to the constructor, not one reported by the camera.
  std::int32_t getSpeed() const { return speed_; }

  bool operator==(const SetZoomSpeedCommand& other) const { return speed_ == other.speed_; }
  std::int32_t hashCode() const;

 private:
  std::int32_t speed_;
};

}  // namespace tavo::ptz::panasonic::commands
