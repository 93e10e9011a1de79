/*
 * Registers the Canon kind with a factory that builds a new HTTP client for each job and passes it
 * on to the Canon calibrator for the requested dimension.
 */
#include "calibration/canon_calibration.h"

#include "ptz/canon/canon_ptz_client.h"

namespace tavo::calibration {
namespace {

// A Canon camera may be given as http(s)://host[:port][/]; the client wants the bare host[:port].
std::string canonHost(const std::string& ip) {
  std::string host = ip;
  for (std::string scheme : {"http://", "https://"}) {
    if (host.starts_with(scheme)) {
      host.erase(0, scheme.size());
      if (host.ends_with('/')) host.pop_back();
      break;
    }
  }
  return host;
}

}  // namespace

// The stored factory captures clock by reference, so clock must outlive vendors and every copy of
// the factory.
void registerCanonCalibration(CalibrationVendors& vendors, core::Stopwatch& clock) {
  vendors.add({.name = "CANON",
               .speedCounts = {10, 32, 32, 32, 32},
               .createCalibrator = [&clock](const CalibrationRequest& request) {
                 auto client = std::make_shared<ptz::canon::HttpCanonPTZClient>(canonHost(request.ip));
                 // The calibrator gets request.ip as given, scheme included; only the client gets
                 // the shortened host.
                 return createCalibrator(request.dimension, request.ip, clock, std::move(client));
               }});
}

}  // namespace tavo::calibration
