/*
 * Runs calibration jobs through a single list in which a job's index is its identity. Enqueueing
 * appends a job under the mutex, startQueuedLocked() gives it a worker once its camera is free,
 * and run() takes it to an end state, saves a completed curve, prunes older curves and starts what
 * waited for the camera. Slow work such as building the calibrator, measuring, writing files and
 * joining at shutdown happens outside the mutex, so callers can query or stop jobs meanwhile.
 * Helpers ending in Locked, apart from releaseCalibratorLocked(), touch the shared list and expect
 * the caller to hold the mutex.
 */
#include "calibration/calibration_service.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "calibration/ptz_dimension.h"
#include "core/logging.h"
#include "core/simulated_stopwatch.h"
#include "core/write_failure.h"
#include "net/host_check.h"
#include "ptz/panasonic/simulation/simulated_panasonic_ptz_client.h"

namespace tavo::calibration {
namespace {

// The function-local static is built on first use, so the logger does not depend on the order in
// which global objects are initialised.
const core::Logger& log() {
  static const core::Logger logger("tavo.calibration");
  return logger;
}

// The count is already in milliseconds because Instant has that resolution; it is negative when
// the wall clock was set back between the two moments.
std::int64_t millisBetween(Instant from, Instant to) {
  return (to - from).count();
}

// The simulated Panasonic camera of startDummyCalibration.
const CalibrationVendor kDummy{.name = "DUMMY", .speedCounts = {99, 99, 99, 30, 30}};

}  // namespace

// One entry of the list, shared between the list and its worker. Once the job is in the list, its
// changing members are read and written under the service's mutex; the worker holds a shared
// pointer of its own for the length of the run.
struct CalibrationService::Job {
  CalibrationSettings settings;
  std::string deviceKey;
  CalibrationFactory factory;  // empty for jobs read from files
  Instant createdAt;
  // Set only for jobs read from a file, and cleared again when that file is pruned.
  std::optional<std::string> sourceFile;
  CalibrationStatus status = CalibrationStatus::QUEUED;
  std::optional<Instant> startedAt;
  std::optional<Instant> completedAt;
  std::shared_ptr<ptz::SpeedCalibrator> calibrator;
  ptz::SpeedCurves curve;
  std::int64_t estimatedDurationMillis = 0;
  // A simulated clock the job's calibrator runs on, kept as long as the calibrator may use it.
  std::shared_ptr<core::Stopwatch> ownClock;
  // From the start of its run until the worker is done with the camera, also after a stop.
  bool workerActive = false;
  std::optional<std::string> failure;
  // The file that holds the curve: written by this run or read at construction.
  std::optional<std::filesystem::path> file;
  // The fraction reached when the run ended and its calibrator was let go.
  double endProgress = 0;
  bool curveDropped = false;

  // The order of the checks matters: a completed job reports 1 even though its calibrator is gone,
  // while a stopped or failed one falls back to the fraction stored when the calibrator was
  // released. A calibrator with no speeds gives 0 instead of a division by zero.
  double progress() const {
    if (status == CalibrationStatus::QUEUED) return 0;
    if (status == CalibrationStatus::COMPLETED) return 1;
    if (!calibrator) return endProgress;
    auto total = calibrator->getTotal();
    return total == 0 ? 0 : static_cast<double>(calibrator->getProgress()) / total;
  }

  // Extrapolates from the pace so far: 30,000 ms elapsed at a quarter done gives 30,000 * 0.75 /
  // 0.25 = 90,000 ms. Before the first progress there is no pace, so the initial estimate minus
  // the elapsed time is used. An overdue job gives 0, not a negative number.
  std::int64_t runningEstimatedRemainingMillis(Instant now) const {
    if (status != CalibrationStatus::RUNNING) return 0;
    auto elapsed = startedAt ? millisBetween(*startedAt, now) : 0;
    auto p = progress();
    double remaining =
        p > 0 ? std::floor(elapsed * (1 - p) / p + 0.5) : static_cast<double>(estimatedDurationMillis - elapsed);
    return remaining < 1 ? 0 : static_cast<std::int64_t>(remaining);
  }

  // While a run is on, or has been stopped but not yet released, the points are still in the
  // calibrator. On completion they have been moved into the job's own curve, which is also what
  // remains once the calibrator is gone.
  ptz::SpeedCurves curveAsSeen() const {
    if (calibrator && status != CalibrationStatus::COMPLETED) return calibrator->getResults();
    return curve;
  }
};

// Saved curves are loaded before any job can be enqueued, so they take the lowest indices and new
// jobs follow them.
CalibrationService::CalibrationService(core::Stopwatch& clock, WallClock wallClock, CalibrationVendors vendors,
                                       Options options)
    : clock_(clock), wallClock_(std::move(wallClock)), vendors_(std::move(vendors)), options_(std::move(options)) {
  if (!options_.testMode) loadSavedCalibrations();
}

CalibrationService::~CalibrationService() {
  onShutdown();
}

// The simulated vendor is compared first because it is a constant of this file, not an entry of
// the vendor table. The calibration:: prefix is needed, since this member's name hides the free
// function.
std::int64_t CalibrationService::estimatedDurationMillis(const std::optional<std::string>& vendor,
                                                         PTZDimension dimension) const {
  if (vendor == kDummy.name) return calibration::estimatedDurationMillis(&kDummy, dimension);
  return calibration::estimatedDurationMillis(vendor ? vendors_.find(*vendor) : nullptr, dimension);
}

int CalibrationService::startCalibration(std::string_view vendorName, const CalibrationRequest& request) {
  const CalibrationVendor* vendor = vendors_.find(vendorName);
  if (!vendor) throw std::invalid_argument("Unknown calibration vendor: " + std::string(vendorName));
  // The settings record only what the vendor reads, so a zoom given to a vendor without readsZoom
  // does not show up in the job or its file. The factory still receives the whole request.
  CalibrationSettings settings{.ip = request.ip, .dimension = request.dimension, .vendor = vendor->name};
  if (vendor->readsZoom) settings.zoom = request.zoom;
  if (vendor->readsSpeedMode) settings.speedMode = request.speedMode;
  if (vendor->needsNdiSource) settings.ndiSourceNameSubstring = request.ndiSourceNameSubstring;
  // The vendor entry lives as long as the service, which outlives its jobs' workers.
  return enqueueCalibration([vendor, request] { return vendor->createCalibrator(request); }, std::move(settings),
                            calibration::estimatedDurationMillis(vendor, request.dimension));
}

int CalibrationService::startDummyCalibration(PTZDimension dimension, bool instant) {
  CalibrationSettings settings{.ip = "localhost", .dimension = dimension, .vendor = kDummy.name};
  auto estimate = instant ? 0 : calibration::estimatedDurationMillis(&kDummy, dimension);
  // The simulated clock lives with the job, so it outlasts the calibrator that reads it.
  auto ownClock = instant ? std::make_shared<core::SimulatedStopwatch>() : nullptr;
  // The worker may start inside enqueueCalibration(), before the job holds the clock. Until then
  // the local shared pointer keeps the simulated clock alive for the reference captured by the
  // factory.
  core::Stopwatch& jobClock = ownClock ? *ownClock : clock_;
  auto index = enqueueCalibration(
      [&jobClock, dimension] {
        auto client = std::make_shared<ptz::panasonic::simulation::SimulatedPanasonicPTZClient>(jobClock);
        return createCalibrator(dimension, "localhost", jobClock, std::move(client));
      },
      settings, estimate);
  std::lock_guard lock(mutex_);
  jobs_[index]->ownClock = ownClock;
  return index;
}

// The job is filled in before the mutex is taken, as nobody else can see it yet. It may already be
// RUNNING on return if its camera was free; after shutdown it is listed but stays QUEUED. The
// index is taken under the same lock as the append, so concurrent callers get different ones.
int CalibrationService::enqueueCalibration(CalibrationFactory factory, CalibrationSettings settings,
                                           std::int64_t estimatedDurationMillis) {
  auto job = std::make_shared<Job>();
  job->deviceKey = normalizeDeviceKey(settings.ip);
  job->settings = std::move(settings);
  job->factory = std::move(factory);
  job->createdAt = wallClock_();
  job->estimatedDurationMillis = estimatedDurationMillis;
  std::lock_guard lock(mutex_);
  jobs_.push_back(job);
  auto index = static_cast<int>(jobs_.size() - 1);
  startQueuedLocked();
  return index;
}

// Goes through the list in order, so jobs for one camera run first come, first served, while jobs
// for other cameras overtake them. It is called whenever a job is added or a worker ends.
void CalibrationService::startQueuedLocked() {
  if (shuttingDown_) return;
  // Workers that have ended are joined here, so a long-lived service keeps no dead threads.
  workers_.remove_if([](runtime::Thread& worker) { return worker.join(std::chrono::nanoseconds(0)); });
  for (const auto& job : jobs_) {
    if (job->status != CalibrationStatus::QUEUED) continue;
    // A stopped job's worker may still be inside a camera call: the camera is its until the worker ends.
    bool cameraBusy = std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& other) {
      return other->workerActive && other->deviceKey == job->deviceKey;
    });
    if (cameraBusy) continue;
    job->status = CalibrationStatus::RUNNING;
    job->startedAt = wallClock_();
    // Set here and not by the worker, so that a later job for the same camera in this very pass
    // already finds the camera busy.
    job->workerActive = true;
    workers_.emplace_back("calibration", [this, job] { run(job); });
  }
}

// Body of a worker thread. Whatever happens in the try block, the final block frees the camera and
// starts the next job; an error from the factory, the measurement or save() ends up as the job's
// failure text.
void CalibrationService::run(const std::shared_ptr<Job>& job) {
  try {
    if (!job->factory) throw std::logic_error("Loaded calibration jobs cannot be started.");
    // Built without the mutex, since the factory may take long to reach a camera. A stop arriving
    // meanwhile finds no calibrator and only changes the status, which is checked right after.
    std::shared_ptr<ptz::SpeedCalibrator> calibrator = job->factory();
    bool stopped;
    {
      std::lock_guard lock(mutex_);
      job->calibrator = calibrator;
      // Shutdown could not reach a calibrator that did not exist yet.
      if (shuttingDown_ && job->status == CalibrationStatus::RUNNING) job->status = CalibrationStatus::STOPPED;
      stopped = job->status == CalibrationStatus::STOPPED;
    }
    if (stopped) {
      // Stopped while the camera was being reached: nothing is measured.
      calibrator->tryCloseClient();
      std::lock_guard lock(mutex_);
      job->completedAt = wallClock_();
    } else {
      // Blocks until all speeds are measured or a stop is requested, without the mutex, so that
      // stopCalibration() and onShutdown() can get through to the calibrator.
      auto curves = calibrator->calibrate();
      log().info("Calibration complete, %d curves received.", static_cast<int>(curves.size()));
      bool completed;
      {
        std::lock_guard lock(mutex_);
        // A curve without points plays nothing: such a run fails instead of completing as a success.
        if (job->status != CalibrationStatus::STOPPED && curves.empty() && !calibrator->isStopRequested()) {
          // Unwinding releases the mutex before the handler below takes it again. A run without
          // points that was asked to stop does not get here and ends as STOPPED.
          throw ptz::CalibrationException("No speed could be measured");
        }
        // Shutdown stops calibrators without touching the status, so progress tells the cases
        // apart: 1 of 2 speeds means cut short, while a run that had reached 2 of 2 still
        // completes and is saved.
        bool cutShortByShutdown = shuttingDown_ && calibrator->getProgress() < calibrator->getTotal();
        if (job->status != CalibrationStatus::STOPPED && cutShortByShutdown) {
          log().info("Calibration of %s cut short by shutdown after %d of %d speeds: not saved", job->settings.ip,
                     calibrator->getProgress(), calibrator->getTotal());
          job->status = CalibrationStatus::STOPPED;
        } else if (job->status != CalibrationStatus::STOPPED) {
          job->curve = std::move(curves);
          job->status = CalibrationStatus::COMPLETED;
        }
        job->completedAt = wallClock_();
        completed = job->status == CalibrationStatus::COMPLETED;
      }
      // Runs after the lock is released, because save() takes the mutex itself. If it throws for
      // an address that cannot be a file name, the COMPLETED job turns into FAILED below.
      if (completed && !options_.testMode) save(job);
    }
  } catch (const std::exception& error) {
    log().error("Calibration failed: %s", error.what());
    std::lock_guard lock(mutex_);
    job->status = CalibrationStatus::FAILED;
    job->failure = error.what();
    job->completedAt = wallClock_();
  }
  // These four steps share one lock, so another thread never sees the calibrator released but the
  // older curves not yet pruned. Releasing comes before pruning because it moves a stopped run's
  // points into the curve that pruning counts.
  std::lock_guard lock(mutex_);
  job->workerActive = false;
  releaseCalibratorLocked(*job);
  keepNewestLocked(*job);
  startQueuedLocked();
}

void CalibrationService::releaseCalibratorLocked(Job& job) {
  if (job.calibrator) {
    // Read before the reset below, because progress() asks the calibrator.
    job.endProgress = job.progress();
    // A stopped run shows the points it measured.
    if (job.status != CalibrationStatus::COMPLETED) job.curve = job.calibrator->getResults();
  }
  job.calibrator.reset();
  job.ownClock.reset();
  // The factory goes too, as its captures may hold on to the camera client.
  job.factory = nullptr;
}

// Copies the record under the mutex, then writes without it. The file grows under a ".part" name,
// which the loader skips because it wants ".json", and is renamed only when whole. An unusable
// address throws; a failed write is logged and leaves the job COMPLETED.
void CalibrationService::save(const std::shared_ptr<Job>& job) {
  SavedCalibration saved;
  {
    std::lock_guard lock(mutex_);
    saved = {job->settings, job->createdAt, job->startedAt, job->completedAt.value_or(wallClock_()),
             job->curveAsSeen()};
  }
  auto name = calibrationFileName(saved.settings, *saved.completedAt);
  if (!name) throw std::invalid_argument("The address cannot be part of a file name: " + saved.settings.ip);
  auto path = options_.folder / *name;
  auto temporary = path;
  temporary += ".part";
  try {
    core::writeWholeFile(temporary, toJson(saved).dump());
    std::filesystem::rename(temporary, path);
    log().info("Calibration curve written to file %s", *name);
  } catch (const std::exception& error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    // The job keeps its curve, but only until the server stops: nothing in its record could tell the user.
    log().error(
        "Failed to write calibration curve to file %s: %s; the curve is not saved and goes when the server "
        "stops",
        *name, error.what());
    return;
  }
  std::lock_guard lock(mutex_);
  // Set only after the rename, as this member decides in keepNewestLocked() whether the job counts
  // as saved.
  job->file = path;
}

void CalibrationService::keepNewestLocked(const Job& job) {
  // Saved curves compete only with each other, so a run that wrote no file (stopped, failed, cut by shutdown,
  // test mode) never pushes one out; the points such runs hold in memory are capped among themselves.
  bool keepingFiles = job.file.has_value();
  std::vector<Job*> saved;
  for (const auto& other : jobs_) {
    bool competes =
        keepingFiles ? other->file.has_value() : !other->file && !other->workerActive && !other->curve.empty();
    if (competes && other->deviceKey == job.deviceKey && other->settings.dimension == job.settings.dimension) {
      saved.push_back(other.get());
    }
  }
  if (saved.size() <= options_.keptCurves) return;
  // Newest first, a job without a completion time counting as the epoch and so going first when
  // curves are dropped.
  std::stable_sort(saved.begin(), saved.end(), [](const Job* a, const Job* b) {
    return a->completedAt.value_or(Instant{}) > b->completedAt.value_or(Instant{});
  });
  auto firstDropped = saved.begin() + static_cast<std::ptrdiff_t>(options_.keptCurves);
  for (auto it = firstDropped; it != saved.end(); ++it) {
    Job& old = **it;
    if (old.file) {
      // Runs completed within one millisecond share a name: the newer one's file stays.
      bool fileKept = std::any_of(saved.begin(), firstDropped, [&](const Job* kept) { return kept->file == old.file; });
      std::error_code error;
      if (!fileKept) std::filesystem::remove(*old.file, error);
      if (error) {
        log().warn("Failed to remove older calibration file %s: %s", old.file->filename().string(), error.message());
        // The file is still there, so the job keeps its curve and file entry and is tried again
        // after a later saved run.
        continue;
      }
      if (!fileKept) {
        log().info("Removed calibration file %s: only the newest %d of a camera and dimension are kept",
                   old.file->filename().string(), static_cast<int>(options_.keptCurves));
      }
    }
    // The job stays listed (indices never shift); its curve goes with its file.
    old.file.reset();
    old.sourceFile.reset();
    // Swapping with an empty temporary hands the curve's memory back at once.
    ptz::SpeedCurves().swap(old.curve);
    old.curveDropped = true;
  }
}

// Ranks the files by name alone, then opens only those that may be kept. A file that cannot be
// read does not use up a place, so an older readable one takes it; files ranked after a full group
// are deleted unread.
void CalibrationService::loadSavedCalibrations() {
  struct Candidate {
    std::filesystem::path path;
    std::string group;  // camera and dimension, from the name
    Instant completedAt;
  };
  std::vector<Candidate> candidates;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(options_.folder)) {
      auto name = entry.path().filename().string();
      if (!name.starts_with("cal_") || !name.ends_with(".json") || name.size() < 9) continue;
      auto settings = settingsFromFilename(name);
      candidates.push_back({entry.path(), normalizeDeviceKey(settings.ip) + "\n" + toString(settings.dimension),
                            completedAtFromFilename(name)});
    }
  } catch (const std::exception& error) {
    log().warn("Failed to load saved calibration files: %s", error.what());
    return;
  }
  // Newest first by the time in the name, so each camera and dimension reads only the files it keeps.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.completedAt > b.completedAt; });
  std::map<std::string, std::size_t> loadedPerGroup;
  std::vector<std::shared_ptr<Job>> loaded;
  int removed = 0;
  for (const auto& candidate : candidates) {
    auto& count = loadedPerGroup[candidate.group];
    if (count >= options_.keptCurves) {
      std::error_code error;
      if (std::filesystem::remove(candidate.path, error)) ++removed;
      continue;
    }
    if (auto job = loadCalibrationFile(candidate.path)) {
      (*job)->file = candidate.path;
      loaded.push_back(*job);
      ++count;
    }
  }
  if (removed > 0) {
    log().info("Removed %d older calibration files: only the newest %d of a camera and dimension are kept", removed,
               static_cast<int>(options_.keptCurves));
  }
  // Sorted again because the time inside a file may differ from the one in its name; jobs without
  // a completion time go last.
  std::stable_sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) {
    if (a->completedAt && b->completedAt) return *a->completedAt > *b->completedAt;
    return a->completedAt.has_value() && !b->completedAt.has_value();
  });
  std::lock_guard lock(mutex_);
  jobs_.insert(jobs_.end(), loaded.begin(), loaded.end());
  if (!loaded.empty()) log().info("Loaded %d saved calibration results.", static_cast<int>(loaded.size()));
}

std::optional<std::shared_ptr<CalibrationService::Job>> CalibrationService::loadCalibrationFile(
    const std::filesystem::path& file) {
  auto name = file.filename().string();
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot be opened");
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str());
    SavedCalibration saved;
    // A newer file is an object with a "curve" member. An older one is the bare curve, such as
    // {"5":[{"position":3,"millis":150}]}, so its settings and times come from the file name.
    if (json.is_object() && json.contains("curve")) {
      saved = savedCalibrationFromJson(json);
    } else {
      saved.settings = settingsFromFilename(name);
      saved.curve = curveFromJson(json);
      auto completed = completedAtFromFilename(name);
      saved.createdAt = saved.startedAt = saved.completedAt = completed;
    }
    auto job = std::make_shared<Job>();
    job->deviceKey = normalizeDeviceKey(saved.settings.ip);
    job->settings = saved.settings;
    job->createdAt = saved.createdAt.value_or(saved.completedAt.value_or(Instant{}));
    job->startedAt = saved.startedAt;
    job->completedAt = saved.completedAt;
    job->curve = std::move(saved.curve);
    job->sourceFile = name;
    job->status = CalibrationStatus::COMPLETED;
    return job;
  } catch (const std::exception& error) {
    log().warn("Failed to load calibration file %s: %s", name, error.what());
    return std::nullopt;
  }
}

// For a running job this only asks: the status changes at once, but the worker sets the completion
// time and frees the camera when it gets out of its current call. A job that has already ended is
// left as it is.
void CalibrationService::stopCalibration(int index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(jobs_.size())) throw std::out_of_range("Calibrator index out of bounds");
  auto& job = *jobs_[index];
  if (job.status == CalibrationStatus::QUEUED) {
    job.status = CalibrationStatus::STOPPED;
    job.completedAt = wallClock_();
    startQueuedLocked();
  } else if (job.status == CalibrationStatus::RUNNING) {
    // Without a calibrator yet, the worker sees STOPPED once it has one and measures nothing.
    job.status = CalibrationStatus::STOPPED;
    if (job.calibrator) job.calibrator->stop();
  }
}

CalibrationJobInfo CalibrationService::infoLocked(int index, Instant now) const {
  const auto& job = *jobs_[index];
  return {.index = index,
          .settings = job.settings,
          .deviceKey = job.deviceKey,
          .status = job.status,
          .createdAt = job.createdAt,
          .startedAt = job.startedAt,
          .completedAt = job.completedAt,
          .sourceFile = job.sourceFile,
          .estimatedDurationMillis = job.estimatedDurationMillis,
          .progress = job.progress(),
          .estimatedTimeRemainingMillis = remainingLocked(job, now),
          .failure = job.failure,
          .curveDropped = job.curveDropped};
}

std::vector<CalibrationJobInfo> CalibrationService::getCalibrationJobs() const {
  auto now = wallClock_();
  std::lock_guard lock(mutex_);
  std::vector<CalibrationJobInfo> jobs;
  for (int i = 0; i < static_cast<int>(jobs_.size()); ++i) jobs.push_back(infoLocked(i, now));
  return jobs;
}

std::optional<CalibrationJobInfo> CalibrationService::getCalibrationJob(int index) const {
  auto now = wallClock_();
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(jobs_.size())) return std::nullopt;
  return infoLocked(index, now);
}

ptz::SpeedCurves CalibrationService::getCurve(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(jobs_.size())) return {};
  return jobs_[index]->curveAsSeen();
}

std::optional<std::int64_t> CalibrationService::getEstimatedTimeRemainingMillis(int index) const {
  auto now = wallClock_();
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(jobs_.size())) return std::nullopt;
  return remainingLocked(*jobs_[index], now);
}

// Walks the list in queue order and adds up the jobs of the same camera ahead of the target. With
// 20,000 ms left of the running job, a queued job of 185,600 ms ends in 205,600 ms and one of
// 58,000 ms behind it in 263,600 ms. Finished jobs add nothing.
std::optional<std::int64_t> CalibrationService::remainingLocked(const Job& target, Instant now) const {
  std::int64_t sum = 0;
  for (const auto& job : jobs_) {
    if (job->deviceKey != target.deviceKey) continue;
    bool isTarget = job.get() == &target;
    if (job->status == CalibrationStatus::RUNNING) {
      if (isTarget) return job->runningEstimatedRemainingMillis(now);
      sum += job->runningEstimatedRemainingMillis(now);
    } else if (job->status == CalibrationStatus::QUEUED) {
      if (isTarget) return sum + job->estimatedDurationMillis;
      sum += job->estimatedDurationMillis;
    } else if (isTarget) {
      return 0;
    }
  }
  return std::nullopt;
}

void CalibrationService::onShutdown() {
  std::list<runtime::Thread> workers;
  {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    for (const auto& job : jobs_) {
      bool active = job->status == CalibrationStatus::RUNNING || job->status == CalibrationStatus::QUEUED;
      if (active && job->calibrator) job->calibrator->stop();
    }
    // Takes the threads out of the shared list so they can be joined without the mutex, which each
    // worker needs for its last steps. A second call, such as the destructor's after an explicit
    // shutdown, finds no threads left.
    workers.splice(workers.end(), workers_);
  }
  // One deadline for all workers together: time spent waiting for the first is no longer available
  // to the next.
  auto deadline = std::chrono::steady_clock::now() + options_.shutdownGrace;
  for (auto& worker : workers) {
    auto left =
        std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(deadline - std::chrono::steady_clock::now()));
    if (!worker.join(left)) {
      worker.requestStop();
      worker.join();
    }
  }
}

}  // namespace tavo::calibration
