// Any datagram as a camera's VISCA reply: parsing refuses it or gives a reply whose text forms can be written,
// and every inquiry either reads its answer or refuses it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "ptz/visca/client/commands/visca_inquiries.h"
#include "ptz/visca/client/commands/visca_reply.h"

using namespace tavo::ptz::visca;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is the length the socket reports, which may exceed the 32 bytes it reads (MSG_TRUNC).
  if (size == 0) return 0;
  std::span<const std::uint8_t> bytes(data + 1, size - 1 < 32 ? size - 1 : 32);
  const int length = static_cast<int>(data[0] % 64);
  try {
    ViscaReply reply(bytes, length);
    (void)reply.toString();
    (void)reply.toShortString();
    static const std::vector<std::shared_ptr<const ViscaInquiryCommand>> inquiries = {
        std::make_shared<GetPanTiltPositionCommand>(), std::make_shared<GetZoomPositionCommand>(),
        std::make_shared<GetFocusPositionCommand>(),   std::make_shared<GetIrisCommand>(),
        std::make_shared<GetGainCommand>(),            std::make_shared<GetFocusModeCommand>(),
        std::make_shared<GetWhiteBalanceModeCommand>(), std::make_shared<GetAutoExposureModeCommand>(),
        std::make_shared<GetAutoIrisCommand>(),        std::make_shared<GetPanTiltCapabilityCommand>(),
        std::make_shared<GetSystemInfoCommand>()};
    for (const auto& inquiry : inquiries) {
      try {
        (void)inquiry->parseReply(reply);
      } catch (const std::invalid_argument&) {
      }
    }
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
