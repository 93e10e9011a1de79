// Speed of the camera contracts' hot paths against floors written here on the same data: table look-ups
// against std::lower_bound + lerp, the crop camera's setMovement against three atomic stores, and one state
// publication to four keep-latest subscribers against a bare broadcast to four subscribers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "ptz/calibration_values.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace {

using namespace tavo;

// A zoom-dependent vendor table's shape: 13 raw zooms x 24 speed steps, speeds falling as the zoom grows.
struct Table {
  // Ascending raw zooms; curves[z][s] is the speed at zooms[z] and steps[s], so the three vectors
  // must stay in step.
  std::vector<double> zooms;
  std::vector<double> steps;
  std::vector<std::vector<double>> curves;
  Table() {
    // Even spacing of about 1365.33 from 0 to 16384, both ends included.
    for (int z = 0; z < 13; ++z) zooms.push_back(z * 16384.0 / 12);
    for (int s = 1; s <= 24; ++s) steps.push_back(s);
    for (int z = 0; z < 13; ++z) {
      std::vector<double> row;
      // Each row rises by a factor of 1.25 per step, which the inverse look-up needs. At zoom 0 it
      // runs from 0.008 to about 1.36; the last row is the same divided by 13.
      for (int s = 1; s <= 24; ++s) row.push_back(0.008 * std::pow(1.25, s - 1) / (1.0 + z));
      curves.push_back(row);
    }
  }
};

// Built once, on the first call, and shared unchanged by the benchmarks after that.
const Table& table() {
  static const Table instance;
  return instance;
}

// Query points spread over the table, so branches are not predicted from one value.
std::vector<double> queries(double lo, double hi) {
  std::vector<double> values;
  // 37 is odd, so i * 37 % 64 visits each of 0 to 63 once: 0, 37, 10 and so on. Both lo and hi are
  // therefore among the values.
  for (int i = 0; i < 64; ++i) values.push_back(lo + (hi - lo) * ((i * 37) % 64) / 63.0);
  return values;
}

// The same two-step read as the interpolator (blend two zoom rows, then one row), with lower_bound.
double floorValue(double zoom, double step) {
  const auto& t = table();
  auto it = std::lower_bound(t.zooms.begin(), t.zooms.end(), zoom);
  // The clamp keeps j - 1 and j valid. Zoom 0 finds index 0 and is moved to 1; a zoom past the
  // last entry would use the last pair and extrapolate.
  std::size_t j = std::clamp<std::size_t>(static_cast<std::size_t>(it - t.zooms.begin()), 1, t.zooms.size() - 1);
  // Zoom 2048 lies between 1365.33 and 2730.67, so j is 2 and w is 0.5.
  double w = (zoom - t.zooms[j - 1]) / (t.zooms[j] - t.zooms[j - 1]);
  auto k = std::lower_bound(t.steps.begin(), t.steps.end(), step);
  std::size_t m = std::clamp<std::size_t>(static_cast<std::size_t>(k - t.steps.begin()), 1, t.steps.size() - 1);
  auto at = [&](std::size_t s) { return t.curves[j - 1][s] + (t.curves[j][s] - t.curves[j - 1][s]) * w; };
  // No division by the step distance is needed, because neighbouring steps are 1 apart. Step 2.5
  // gives m = 2 and a fraction of 0.5 between steps 2 and 3.
  return at(m - 1) + (at(m) - at(m - 1)) * (step - t.steps[m - 1]);
}

// The inverse read: blend the two rows into a scratch row, then lower_bound in it.
double floorRawValue(double zoom, double value) {
  const auto& t = table();
  auto it = std::lower_bound(t.zooms.begin(), t.zooms.end(), zoom);
  std::size_t j = std::clamp<std::size_t>(static_cast<std::size_t>(it - t.zooms.begin()), 1, t.zooms.size() - 1);
  double w = (zoom - t.zooms[j - 1]) / (t.zooms[j] - t.zooms[j - 1]);
  // The size must match the number of steps in Table.
  double row[24];
  for (std::size_t s = 0; s < 24; ++s) row[s] = t.curves[j - 1][s] + (t.curves[j][s] - t.curves[j - 1][s]) * w;
  // The blend of two rising rows with w from 0 to 1 rises too, so the binary search is valid.
  auto k = std::lower_bound(row, row + 24, value);
  // Values outside the row are held at the end steps, which also keeps m - 1 and m in range below.
  // Inside it, zoom 0 and value 0.009 fall between 0.008 and 0.010 and give step 1.5.
  if (k == row) return t.steps.front();
  if (k == row + 24) return t.steps.back();
  auto m = static_cast<std::size_t>(k - row);
  return t.steps[m - 1] + (t.steps[m] - t.steps[m - 1]) / (row[m] - row[m - 1]) * (value - row[m - 1]);
}

void BM_InterpolateValue(benchmark::State& state) {
  ptz::ZoomPTInterpolator interpolator(table().zooms, table().steps, table().curves);
  auto zooms = queries(0, 16384);
  auto steps = queries(1, 24);
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask 63 relies on queries() returning 64 values. The factor 7 walks the steps in another
    // order than the zooms; the pairs repeat after 64 rounds.
    benchmark::DoNotOptimize(interpolator.interpolateValue(zooms[i & 63], steps[(i * 7) & 63]));
    ++i;
  }
}
BENCHMARK(BM_InterpolateValue);

void BM_InterpolateValueFloor(benchmark::State& state) {
  auto zooms = queries(0, 16384);
  auto steps = queries(1, 24);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(floorValue(zooms[i & 63], steps[(i * 7) & 63]));
    ++i;
  }
}
BENCHMARK(BM_InterpolateValueFloor);

void BM_InterpolateRawValue(benchmark::State& state) {
  ptz::ZoomPTInterpolator interpolator(table().zooms, table().steps, table().curves);
  auto zooms = queries(0, 16384);
  // The range overshoots some rows on purpose of coverage: at zoom 0 the value 0.001 is below the
  // first speed, and at zoom 16384 the top speed is only about 0.104.
  auto values = queries(0.001, 0.5);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(interpolator.interpolateRawValue(zooms[i & 63], values[(i * 7) & 63]));
    ++i;
  }
}
BENCHMARK(BM_InterpolateRawValue);

void BM_InterpolateRawValueFloor(benchmark::State& state) {
  auto zooms = queries(0, 16384);
  auto values = queries(0.001, 0.5);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(floorRawValue(zooms[i & 63], values[(i * 7) & 63]));
    ++i;
  }
}
BENCHMARK(BM_InterpolateRawValueFloor);

// The smallest set of calibration values that panToRawSpeed can run on: one speed table for pan
// and tilt, and one 0-to-1 mapping for all three axes. The spans point into speeds_, so they are
// valid only while the object lives.
class Steps24 : public ptz::FovIndependentCalibrationValues {
 public:
  Steps24() {
    // Ascending speeds from 0.008727 to about 0.96.
    for (int s = 1; s <= 24; ++s) speeds_.push_back(0.008727 * std::pow(1.2267, s - 1));
  }
  const core::Bijunction& getFovMapping() const override { return map_; }
  const core::LinearInterpolator& getPanMapping() const override { return map_; }
  const core::LinearInterpolator& getTiltMapping() const override { return map_; }
  bool usesExtendedPanTiltPositions() const override { return false; }
  std::span<const double> getPanSpeeds() const override { return speeds_; }
  std::span<const double> getTiltSpeeds() const override { return speeds_; }
  const std::vector<double>& speeds() const { return speeds_; }

 private:
  std::vector<double> speeds_;
  core::LinearInterpolator map_{std::vector<double>{0, 1}, std::vector<double>{0, 1}};
};

void BM_PanToRawSpeed(benchmark::State& state) {
  Steps24 values;
  // Reaches past both ends of the speed table, so the limits are exercised too.
  auto speeds = queries(0, 1.1);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(values.panToRawSpeed(speeds[i++ & 63]));
}
BENCHMARK(BM_PanToRawSpeed);

void BM_PanToRawSpeedFloor(benchmark::State& state) {
  Steps24 values;
  const auto& table = values.speeds();
  auto speeds = queries(0, 1.1);
  std::size_t i = 0;
  for (auto _ : state) {
    double v = speeds[i++ & 63];
    auto it = std::lower_bound(table.begin(), table.end(), v);
    // A speed above the table finds index 24 and is brought back to 23; a speed of 0 finds index
    // 0, where lo equals hi.
    std::size_t hi = std::min<std::size_t>(static_cast<std::size_t>(it - table.begin()), table.size() - 1);
    std::size_t lo = hi == 0 ? 0 : hi - 1;
    // Picks the nearer neighbour, the higher one on a tie, and adds 1 because steps count from 1.
    // For 0.0095 the neighbours are 0.008727 and about 0.0107, so the result is step 1.
    benchmark::DoNotOptimize(static_cast<int>((std::abs(table[hi] - v) > std::abs(table[lo] - v) ? lo : hi) + 1));
  }
}
BENCHMARK(BM_PanToRawSpeedFloor);

void BM_CropSetMovement(benchmark::State& state) {
  runtime::VirtualTimeScheduler scheduler;
  input::PTZSourceModifier modifier;
  ptz::simulated::SimulatedCropPTZController camera(modifier, std::nullopt, scheduler, scheduler.clock());
  double speed = 0.0;
  for (auto _ : state) {
    camera.setMovement(speed, -speed, 0.5);
    // A tiny change per round, so successive calls differ in pan and tilt while the speed stays
    // close to 0.
    speed += 1e-9;
  }
  camera.close(false);
}
BENCHMARK(BM_CropSetMovement);

void BM_ThreeAtomicStores(benchmark::State& state) {
  std::atomic<double> pan{0}, tilt{0}, zoom{0};
  double speed = 0.0;
  for (auto _ : state) {
    // Plain store() uses sequentially consistent order, the costliest one, and the factor 3.0 adds
    // a multiplication to pan and tilt.
    pan.store(3.0 * speed);
    tilt.store(-3.0 * speed);
    zoom.store(0.5);
    speed += 1e-9;
  }
}
BENCHMARK(BM_ThreeAtomicStores);

void BM_StatePublishToFourKeepLatest(benchmark::State& state) {
  runtime::VirtualTimeScheduler scheduler;
  auto camera = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  // The callbacks hold this counter by reference, so it is declared before the subscriptions and
  // destroyed after them.
  std::atomic<int> seen{0};
  std::vector<runtime::Subscription> subscriptions;
  for (int i = 0; i < 4; ++i) {
    subscriptions.push_back(camera->getUpdateStream().subscribe(
        [&](const std::shared_ptr<ptz::PTZState>&) { seen.fetch_add(1, std::memory_order_relaxed); }));
  }
  for (auto _ : state) camera->onUpdateState();
  benchmark::DoNotOptimize(seen.load());
}
BENCHMARK(BM_StatePublishToFourKeepLatest);

void BM_BroadcastToFour(benchmark::State& state) {
  runtime::Broadcaster<std::shared_ptr<int>> broadcaster;
  // Allocated once outside the loop, so a round times the publication and not the making of an
  // item.
  auto item = std::make_shared<int>(1);
  std::atomic<int> seen{0};
  std::vector<runtime::Subscription> subscriptions;
  for (int i = 0; i < 4; ++i) {
    subscriptions.push_back(broadcaster.stream().subscribe(
        [&](const std::shared_ptr<int>&) { seen.fetch_add(1, std::memory_order_relaxed); }));
  }
  for (auto _ : state) broadcaster.publish(item);
  benchmark::DoNotOptimize(seen.load());
  broadcaster.complete();
}
BENCHMARK(BM_BroadcastToFour);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
