#pragma once

#include <memory>

#include "ptz/visca/client/commands/state_updates.h"
#include "ptz/visca/client/commands/visca_command.h"
#include "ptz/visca/client/commands/visca_reply.h"

namespace tavo::ptz::visca {

// The inquiries the server sends: fixed five-byte payloads, answers checked (90 50 ... FF, the length of each
// kind) before any value is read. parseReply throws std::invalid_argument "Invalid reply payload: <hex>".

#define TAVO_VISCA_INQUIRY(Name)                                                           \
  class Name final : public ViscaInquiryCommand {                                          \
   public:                                                                                 \
    Bytes getPayload() const override;                                                     \
    std::string kindName() const override { return #Name; }                                \
    std::shared_ptr<const StateUpdate> parseReply(const ViscaReply& reply) const override; \
  };

TAVO_VISCA_INQUIRY(GetPanTiltPositionCommand)    // PanTiltPosition, 4 or 5 nibbles per axis
TAVO_VISCA_INQUIRY(GetZoomPositionCommand)       // ZoomPosition
TAVO_VISCA_INQUIRY(GetFocusPositionCommand)      // FocusPosition
TAVO_VISCA_INQUIRY(GetIrisCommand)               // IrisPosition
TAVO_VISCA_INQUIRY(GetGainCommand)               // GainValue
TAVO_VISCA_INQUIRY(GetFocusModeCommand)          // FocusMode
TAVO_VISCA_INQUIRY(GetWhiteBalanceModeCommand)   // EncodedWhiteBalanceMode
TAVO_VISCA_INQUIRY(GetAutoExposureModeCommand)   // AutoExposureMode
TAVO_VISCA_INQUIRY(GetAutoIrisCommand)           // AutoExposureMode FULL_AUTO or MANUAL
TAVO_VISCA_INQUIRY(GetPanTiltCapabilityCommand)  // PanTiltCapability
TAVO_VISCA_INQUIRY(GetSystemInfoCommand)         // ViscaInfo

#undef TAVO_VISCA_INQUIRY

}  // namespace tavo::ptz::visca
