// The VISCA vendors' drive-command builders against the generic builders on the same speeds (the XL Ultra
// inverts zoom-blended tables), their bytes against memcpy of the same bytes, and the caller's side of an
// OBSBOT setMovement at 60 Hz while the camera's HTTP interface answers in 100 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "ptz/visca/birddog/birddog_visca_ptz_controller.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/marshall/marshall_visca_ptz_controller.h"
#include "ptz/visca/obsbot/obsbot_visca_ptz_controller.h"
#include "ptz/visca/telycam/telycam_visca_ptz_controller.h"
#include "ptz/visca/zcam/zcam_visca_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_obsbot_camera.h"
#include "testing/fake_visca_camera.h"

namespace {

using namespace tavo;
using namespace tavo::ptz::visca;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A socket and scheduler the controllers are built on; nothing is sent while they are not connected.
struct Rig {
  ptz::visca::testing::LoopbackBlock block;
  // Port 0 lets the system pick a free port once init() runs. The block is declared above because
  // this initializer already reads host(1) from it.
  ViscaSocket socket{{.bindAddress = block.host(1), .port = 0}};
  runtime::VirtualTimeScheduler scheduler;
  Rig() { socket.init(); }
  ~Rig() { socket.close(); }
  ViscaAddress address() const { return {boost::asio::ip::make_address(block.host(2)), ""}; }
  ViscaCameraOptions options() const { return {.address = address(), .stateUpdateIntervalMillis = 100}; }
  // The stopwatch is the scheduler's own clock, so a controller's time and its timers come from
  // one source.
  ViscaCameraContext context() { return {.executor = scheduler, .socket = socket, .stopwatch = scheduler.clock()}; }
};

// The generic drive rules over a vendor's state.
class GenericDrives final : public ViscaPTZController {
 public:
  // The state comes from the caller, so the same generic builders can run over a ZCam state in one
  // benchmark and a BirdDog state in another.
  GenericDrives(Rig& rig, std::shared_ptr<ViscaPTZState> state)
      : ViscaPTZController(rig.options(), rig.context(), std::move(state)) {}
  using ViscaPTZController::getPanTiltCommand;
  using ViscaPTZController::getZoomCommand;

 protected:
  bool supportsZoomPositionWithSpeed() const override { return false; }
  void vendorSetup() override {}
};

// Climbs from 0.02 to 1.0, falls back and crosses into the negative. Neighbouring entries differ,
// also across the wrap from -0.3 to 0.02, so a builder is not asked for the same speed twice in a
// row. Zero is not among them, so no stop is measured.
const std::vector<double> kSpeeds{0.02, 0.1, 0.3, 0.5, 0.7, 1.0, 0.7, 0.5, 0.3, 0.1, -0.1, -0.5, -1.0, -0.3};

// Build is a template parameter, so the lambda can be inlined and no type-erased call is timed.
// The index wraps over the 14 speeds: iteration 14 takes 0.02 again. That lookup is inside the
// measured time of both sides of a comparison.
template <class Build>
void drives(benchmark::State& state, Build build) {
  std::size_t i = 0;
  for (auto _ : state) {
    double speed = kSpeeds[i++ % kSpeeds.size()];
    benchmark::DoNotOptimize(build(speed));
  }
}

// Built on the first call, which comes from a benchmark body and so after main has set the log
// level. The benchmarks that use it share one bound socket; its port is not reopened for each of
// them.
Rig& rig() {
  static Rig instance;
  return instance;
}

// Runs over a ZCam state so that it differs from BM_ZCamDrive in the builder and not in the
// tables. Tilt gets the negated speed, so the two axes have opposite signs.
void BM_GenericDrive(benchmark::State& state) {
  GenericDrives generic(rig(), std::make_shared<zcam::ZCamViscaPTZState>(rig().scheduler.clock(), rig().scheduler));
  drives(state, [&](double s) { return generic.getPanTiltCommand(s, -s); });
}
BENCHMARK(BM_GenericDrive);

void BM_ZCamDrive(benchmark::State& state) {
  auto zcam = zcam::ZCamViscaPTZController::create(rig().options(), rig().context());
  drives(state, [&](double s) { return zcam->getPanTiltCommand(s, -s); });
}
BENCHMARK(BM_ZCamDrive);

void BM_TelycamDrive(benchmark::State& state) {
  auto telycam =
      telycam::TelycamViscaPTZController::create(rig().options(), rig().context(), telycam::TelycamModel::EXPLORE_XE);
  drives(state, [&](double s) { return telycam->getPanTiltCommand(s, -s); });
}
BENCHMARK(BM_TelycamDrive);

// No zoom position is applied here, unlike in the two XL Ultra benchmarks below.
void BM_BirdDogSmallDrive(benchmark::State& state) {
  auto birdDog =
      birddog::BirdDogViscaPTZController::create(rig().options(), rig().context(), birddog::BirdDogModel::P200);
  drives(state, [&](double s) { return birdDog->getPanTiltCommand(s, -s); });
}
BENCHMARK(BM_BirdDogSmallDrive);

// Zoom-blended tables: each drive inverts the pan and the tilt table at the current zoom.
void BM_GenericXlUltraDrive(benchmark::State& state) {
  auto birdDogState = std::make_shared<birddog::BirdDogViscaPTZState>(rig().scheduler.clock(), rig().scheduler,
                                                                      birddog::BirdDogModel::XL_ULTRA);
  // The zoom is fixed before the loop and must equal the one in BM_XlUltraDrive; at another zoom
  // the two would invert different blended tables.
  birdDogState->apply(ZoomPosition(5000), 0);
  GenericDrives generic(rig(), birdDogState);
  // The generic builder gets scaled speeds: for s = 1.0 it is asked for pan 1.35 and tilt -1.2,
  // while BM_XlUltraDrive passes 1.0 and -1.0.
  drives(state, [&](double s) { return generic.getPanTiltCommand(s * 1.35, -s * 1.2); });
}
BENCHMARK(BM_GenericXlUltraDrive);

void BM_XlUltraDrive(benchmark::State& state) {
  auto birdDog =
      birddog::BirdDogViscaPTZController::create(rig().options(), rig().context(), birddog::BirdDogModel::XL_ULTRA);
  // create() builds the state itself, so the zoom is set through the controller's accessor.
  birdDog->getBirdDogState()->apply(ZoomPosition(5000), 0);
  drives(state, [&](double s) { return birdDog->getPanTiltCommand(s, -s); });
}
BENCHMARK(BM_XlUltraDrive);

void BM_GenericZoom(benchmark::State& state) {
  GenericDrives generic(rig(), std::make_shared<zcam::ZCamViscaPTZState>(rig().scheduler.clock(), rig().scheduler));
  drives(state, [&](double s) { return generic.getZoomCommand(s); });
}
BENCHMARK(BM_GenericZoom);

void BM_TelycamZoom(benchmark::State& state) {
  auto telycam =
      telycam::TelycamViscaPTZController::create(rig().options(), rig().context(), telycam::TelycamModel::EXPLORE_XE);
  drives(state, [&](double s) { return telycam->getZoomCommand(s); });
}
BENCHMARK(BM_TelycamZoom);

void BM_MarshallZoom(benchmark::State& state) {
  auto marshall = marshall::MarshallViscaPTZController::create(rig().options(), rig().context());
  drives(state, [&](double s) { return marshall->getZoomCommand(s); });
}
BENCHMARK(BM_MarshallZoom);

// A drive's bytes, against the floor of copying the same 9 bytes into a fresh vector.
void BM_DriveBytes(benchmark::State& state) {
  // Built once outside the loop, so only getPayload() is timed and not the construction.
  SetPanTiltSpeedCommand command(ptz::PanDirection::LEFT, 12, ptz::TiltDirection::UP, 9, false);
  for (auto _ : state) benchmark::DoNotOptimize(command.getPayload());
}
BENCHMARK(BM_DriveBytes);

void BM_MemcpyDriveBytes(benchmark::State& state) {
  Bytes payload(9, 0x42);
  for (auto _ : state) {
    // The allocation belongs inside the loop: the floor is a fresh vector plus the copy, not the
    // copy alone.
    Bytes copy(payload.size());
    std::memcpy(copy.data(), payload.data(), payload.size());
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_MemcpyDriveBytes);

// 120 setMovement calls at 60 Hz against a camera that answers each movement request in 100 ms: the caller's
// time per call (p50, p99, microseconds) and how many exchanges reached the camera.
void BM_ObsbotSetMovementAt60Hz(benchmark::State& state) {
  // A rig of its own, because a fake camera is put on host(2) and this scheduler is run by hand.
  Rig local;
  // The camera has the same port number as the local socket but another loopback address, so the
  // two do not collide.
  tavo::testing::FakeViscaCamera viscaCamera(
      {.address = local.block.host(2), .port = local.socket.port(), .vendorId = 1, .modelId = 1});
  tavo::testing::FakeObsbotCamera http;
  // At 16.7 ms between calls, about six calls fall within one 100 ms answer.
  http.setMovement({.status = 204, .delay = 100ms});
  auto rest = std::make_shared<obsbot::ObsbotRestPTZClient>(http.baseUri());
  auto controller = std::make_shared<obsbot::ObsbotViscaPTZController>(
      local.options(), local.context(),
      std::make_shared<obsbot::ObsbotViscaPTZState>(local.scheduler.clock(), local.scheduler, false, false),
      std::make_shared<obsbot::ObsbotRestMovementClient>(rest), std::make_shared<obsbot::ObsbotRestFocusClient>(rest));
  // Setup is handed to the controller's executor, and runDue() then works off what is due before
  // the first timed call.
  local.scheduler.execute([controller] { controller->setup().subscribe([](const std::monostate&) {}).release(); });
  local.scheduler.runDue();
  std::vector<double> micros;
  for (auto _ : state) {
    auto next = Clock::now();
    for (int i = 0; i < 120; ++i) {
      // Rises from 0.2 to 0.795 in steps of 0.005, so no call repeats the speed before it.
      double speed = 0.2 + 0.005 * i;
      auto started = Clock::now();
      controller->setMovement(speed, -speed, 0.5);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
      // Counted from the previous due time and not from now, so one slow call does not shift the
      // later ones. 120 steps take about 2 s.
      next += 16667us;
      std::this_thread::sleep_until(next);
    }
  }
  // Leaves time for exchanges still under way, 100 ms each, to reach the camera's record before
  // the controller closes and the lines are counted.
  std::this_thread::sleep_for(300ms);
  controller->close();
  std::sort(micros.begin(), micros.end());
  // The indexes need the sorted order. With 120 samples p50 is entry 60 and p99 entry 118, the
  // second largest.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  auto lines = http.lines();
  state.counters["gimbal_requests"] = static_cast<double>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("POST"); }));
}
// One iteration already holds 120 paced calls, so the library must not pick a repeat count of its
// own.
BENCHMARK(BM_ObsbotSetMovementAt60Hz)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Logging is configured before any benchmark runs, so that log output below error level does not
// disturb the timings.
int main(int argc, char** argv) {
  tavo::core::LogSettings quiet;
  quiet.file.clear();
  quiet.level = spdlog::level::err;
  tavo::core::configureLogging(quiet);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
