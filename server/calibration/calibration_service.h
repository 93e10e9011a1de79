#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calibration/calibration_records.h"
#include "calibration/calibration_vendors.h"
#include "core/mutex.h"
#include "core/stopwatch.h"
#include "ptz/speed_calibrator.h"
#include "runtime/thread.h"

namespace tavo::calibration {

// Builds a job's calibrator when the job runs, on its worker; may fail with any error.
using CalibrationFactory = std::function<std::unique_ptr<ptz::SpeedCalibrator>()>;

// One job as callers see it at one moment.
struct CalibrationJobInfo {
  int index = 0;
  CalibrationSettings settings;
  std::string deviceKey;
  CalibrationStatus status = CalibrationStatus::QUEUED;
  Instant createdAt;
  std::optional<Instant> startedAt;
  std::optional<Instant> completedAt;
  std::optional<std::string> sourceFile;
  std::int64_t estimatedDurationMillis = 0;
  double progress = 0;
  std::optional<std::int64_t> estimatedTimeRemainingMillis;
  // Why a FAILED job failed.
  std::optional<std::string> failure;
  // The curve was let go: newer runs of the camera and dimension are the ones kept.
  bool curveDropped = false;
};

// Queues and runs speed calibrations of PTZ cameras: one list that is queue and history (indices never shift),
// at most one job per camera driving it at a time (a stopped job counts until its worker has ended), each
// running job on a thread of its own (a job takes minutes), progress and remaining-time estimates, and every
// completed curve written as "cal_*.json" into the user-data folder and read back at construction. Only the
// newest `keptCurves` saved curves of a camera and dimension are kept, and a file goes only when a newer one was
// written; unsaved runs keep at most as many curves in memory, apart from the saved ones. A finished job lets go
// of its calibrator, so an older job costs its entry in the list alone. Callable from any thread.
class CalibrationService {
 public:
  struct Options {
    // The composition root passes the user-data folder: an installed server's working folder need not be
    // writable, and a curve there would be lost with the next update.
    std::filesystem::path folder = ".";
    bool testMode = false;  // reads and writes no files
    std::chrono::nanoseconds shutdownGrace = std::chrono::seconds(15);
    // Curves kept per camera and dimension, on disk and in memory; older files are removed and older jobs stay
    // listed without their curve. Ten runs are more than a speed table is made from, and they cap the folder at a
    // few MB per camera and dimension (a full curve set is about 324 KB; a loop of starts once filled the disk)
    // and the start at a few dozen files to read.
    std::size_t keptCurves = 10;
  };
  using WallClock = std::function<Instant()>;

  // `vendors` are the camera kinds startCalibration() knows, as their families registered them.
  CalibrationService(core::Stopwatch& clock, WallClock wallClock, CalibrationVendors vendors, Options options);
  ~CalibrationService();
  CalibrationService(const CalibrationService&) = delete;
  CalibrationService& operator=(const CalibrationService&) = delete;

  // A job for the vendor; its settings keep the request members the vendor reads. Throws
  // std::invalid_argument for a vendor no family registered, queueing nothing.
  int startCalibration(std::string_view vendor, const CalibrationRequest& request);
  // A simulated Panasonic camera; `instant` runs it on a simulated clock of its own, with no estimate.
  int startDummyCalibration(PTZDimension dimension, bool instant);
  const CalibrationVendors& vendors() const { return vendors_; }
  // The estimate a new job of the vendor starts with: 99 speeds for a vendor that is absent or unknown.
  std::int64_t estimatedDurationMillis(const std::optional<std::string>& vendor, PTZDimension dimension) const;

  int enqueueCalibration(CalibrationFactory factory, CalibrationSettings settings,
                         std::int64_t estimatedDurationMillis);
  // Throws std::out_of_range for an index outside the list, changing nothing.
  void stopCalibration(int index);

  std::vector<CalibrationJobInfo> getCalibrationJobs() const;
  std::optional<CalibrationJobInfo> getCalibrationJob(int index) const;
  // The points so far while a calibrator runs, else the stored curve; empty for an index outside the list.
  ptz::SpeedCurves getCurve(int index) const;
  std::optional<std::int64_t> getEstimatedTimeRemainingMillis(int index) const;

  // Asks every running calibrator to stop, waits for the workers, interrupts those still running after the
  // grace and joins them. Starts nothing afterwards. A run cut short this way ends STOPPED and writes no file:
  // its curve set is incomplete.
  void onShutdown();

 private:
  struct Job;

  void startQueuedLocked() TAVO_REQUIRES(mutex_);
  void run(const std::shared_ptr<Job>& job);
  void save(const std::shared_ptr<Job>& job);
  // Removes the files and drops the curves of the jobs of `job`'s camera and dimension beyond the newest kept:
  // among the saved ones when `job` wrote a file, else among the unsaved ones in memory.
  void keepNewestLocked(const Job& job) TAVO_REQUIRES(mutex_);
  // The run is over: the job keeps its curve and progress and lets go of what measured them.
  static void releaseCalibratorLocked(Job& job);
  void loadSavedCalibrations();
  std::optional<std::shared_ptr<Job>> loadCalibrationFile(const std::filesystem::path& file);
  CalibrationJobInfo infoLocked(int index, Instant now) const TAVO_REQUIRES(mutex_);
  std::optional<std::int64_t> remainingLocked(const Job& target, Instant now) const TAVO_REQUIRES(mutex_);

  core::Stopwatch& clock_;
  const WallClock wallClock_;
  const CalibrationVendors vendors_;
  const Options options_;

  mutable core::Mutex mutex_;
  std::vector<std::shared_ptr<Job>> jobs_ TAVO_GUARDED_BY(mutex_);
  std::list<runtime::Thread> workers_ TAVO_GUARDED_BY(mutex_);
  bool shuttingDown_ TAVO_GUARDED_BY(mutex_) = false;
};

}  // namespace tavo::calibration
