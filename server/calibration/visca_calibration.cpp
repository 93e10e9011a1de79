/*
 * Registers the VISCA camera kinds as calibration vendors. Each registration pairs a factory for
 * the camera state with a factory for the calibrator, and viscaVendor joins them into one
 * createCalibrator function. When a job calls that function, a new state is built, a client is
 * connected with it, and the calibrator is made over that client. Nothing is resolved or connected
 * during registration.
 */
#include "calibration/visca_calibration.h"

#include <stdexcept>

#include "net/host_resolver.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/visca_client.h"
#include "ptz/visca/client/visca_socket.h"
#include "ptz/visca/marshall/marshall_visca_ptz_state.h"
#include "ptz/visca/obsbot/obsbot_visca_ptz_state.h"
#include "ptz/visca/sony/sony_visca_ptz_state.h"
#include "ptz/visca/telycam/telycam_visca_ptz_state.h"

namespace tavo::calibration {
namespace {

using namespace ptz::visca;
using StateFactory = std::function<std::shared_ptr<ViscaPTZState>()>;
using ViscaCalibratorFactory =
    std::function<std::unique_ptr<ptz::SpeedCalibrator>(const CalibrationRequest&, std::shared_ptr<ViscaClient>)>;

// Gives the client its state before connecting, so the state is in place when the first answers
// arrive. Throws when there is no resolver; exceptions from resolving or connecting pass to the
// caller.
std::shared_ptr<ViscaClient> connect(const ViscaCalibrationLinks& links, std::shared_ptr<ViscaPTZState> state,
                                     const std::string& ip) {
  if (!links.resolver) throw std::runtime_error("No host resolver for " + ip);
  auto addresses = links.resolver->resolve(ip);
  auto client = ViscaClient::create(std::move(state), links.socket, links.clock);
  // Only the first resolved address is tried; the text the request gave goes along with it.
  client->connect({addresses.front(), ip});
  return client;
}

// A VISCA vendor whose calibrator talks to a client connected with the vendor's camera state, which the
// client's inquiry answers go to.
CalibrationVendor viscaVendor(CalibrationVendor vendor, const ViscaCalibrationLinks& links, StateFactory state,
                              ViscaCalibratorFactory calibrator) {
  // The links are copied into the function, which shares ownership of the resolver and NDI
  // runtime. Clock, timer and socket are references inside the copy and must outlive the vendor.
  vendor.createCalibrator = [links, state = std::move(state),
                             calibrator = std::move(calibrator)](const CalibrationRequest& request) {
    // The connection is made before the calibrator factory runs, so an unsupported dimension, such
    // as TILT for SONY, is refused only after the camera has been connected.
    return calibrator(request, connect(links, state(), request.ip));
  };
  return vendor;
}

}  // namespace

void registerViscaCalibration(CalibrationVendors& vendors, ViscaCalibrationLinks links) {
  // Bound to the objects behind the links, not to the parameter, so the lambdas that capture them
  // by reference remain valid after this function returns.
  core::Stopwatch& clock = links.clock;
  runtime::ScheduledExecutor& timer = links.timer;
  // Generic VISCA, VISCA over NDI and Z CAM read only the raw positions of a Telycam state.
  StateFactory rawPositions = [&clock, &timer] {
    return std::make_shared<telycam::TelycamViscaPTZState>(clock, timer, telycam::TelycamModel::EXPLORE_XE);
  };
  vendors.add(viscaVendor(
      {.name = "SONY", .speedCounts = {6, 6, 6, 6, 6}}, links,
      [&clock, &timer] { return std::make_shared<sony::SonyViscaPTZState>(clock, timer); },
      [&clock](const CalibrationRequest& request, std::shared_ptr<ViscaClient> client) {
        return createSonyCalibrator(request.dimension, request.ip, clock, std::move(client));
      }));
  vendors.add(viscaVendor(
      {.name = "MARSHALL", .speedCounts = {24, 24, 24, 24, 24}}, links,
      [&clock, &timer] { return std::make_shared<marshall::MarshallViscaPTZState>(clock, timer); },
      [&clock](const CalibrationRequest& request, std::shared_ptr<ViscaClient> client) {
        return createMarshallCalibrator(request.dimension, request.ip, clock, std::move(client));
      }));
  // readsZoom is set for exactly the vendors whose factory passes request.zoom on. SONY and
  // MARSHALL do neither, so flag and factory call should change together.
  vendors.add(viscaVendor(
      {.name = "OBSBOT", .speedCounts = {48, 46, 46, 46, 46}, .readsZoom = true}, links,
      [&clock, &timer] { return std::make_shared<obsbot::ObsbotViscaPTZState>(clock, timer, false, false); },
      [&clock](const CalibrationRequest& request, std::shared_ptr<ViscaClient> client) {
        return createObsbotCalibrator(request.dimension, request.ip, clock, std::move(client), request.zoom);
      }));
  vendors.add(
      viscaVendor({.name = "VISCA", .speedCounts = {48, 48, 16, 99, 99}, .readsZoom = true}, links, rawPositions,
                  [&clock](const CalibrationRequest& request, std::shared_ptr<ViscaClient> client) {
                    return createCalibrator(request.dimension, request.ip, clock, std::move(client), request.zoom);
                  }));
  // needsNdiSource goes with the source name used below, and the lambda holds its own share of the
  // NDI runtime.
  vendors.add(viscaVendor(
      {.name = "VISCA_NDI", .speedCounts = {48, 48, 99, 99, 99}, .readsZoom = true, .needsNdiSource = true}, links,
      rawPositions, [&clock, ndi = links.ndi](const CalibrationRequest& request, std::shared_ptr<ViscaClient> client) {
        // A request without a source name passes an empty string on instead of failing here.
        return createViscaNdiCalibrator(request.dimension, request.ip, clock, std::move(client), request.zoom, ndi,
                                        request.ndiSourceNameSubstring.value_or(""));
      }));
  vendors.add(viscaVendor(
      {.name = "Z_CAM", .speedCounts = {60, 48, 48, 48, 48}, .readsZoom = true, .readsSpeedMode = true}, links,
      rawPositions, [&clock](const CalibrationRequest& request, std::shared_ptr<ViscaClient> client) {
        // The cast carries the number over unchecked, so the request's speed modes must have the
        // same values as SpeedMode.
        return createZCamCalibrator(request.dimension, request.ip, clock, std::move(client), request.zoom,
                                    static_cast<SpeedMode>(request.speedMode));
      }));
}

}  // namespace tavo::calibration
