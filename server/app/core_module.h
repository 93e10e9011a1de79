#pragma once

#include "analytics/log_interceptor.h"
#include "analytics/nvidia_smi_service.h"
#include "analytics/usage_analytics_service.h"
#include "app/module.h"
#include "core/configuration.h"
#include "core/file_preference_store.h"
#include "core/stopwatch.h"
#include "preferences/preferences_service.h"
#include "runtime/metrics_registry.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"

namespace tavo::app {

// What every other module builds on: the clock, the metrics, the shared worker and scheduler pools, the per-user
// preference store with the preferences on it, and analytics with its error reports. Built first and closed last, so the pools outlive
// every task the modules above hand them.
class CoreModule final : public Module {
 public:
  explicit CoreModule(const core::Configuration& configuration);

  // Module
  void registerRoutes(rest::RestApi& api) override;
  void close() override;

  core::Stopwatch stopwatch;
  runtime::MetricsRegistry metrics;
  runtime::ThreadPool generalPool;
  runtime::ScheduledThreadPool scheduler;

  core::FilePreferenceStore preferenceStore;
  tavo::analytics::UsageAnalyticsService analytics;
  tavo::analytics::UsageAnalytics& usageAnalytics = analytics;
  tavo::analytics::LogInterceptorStartup logInterceptor{analytics};
  preferences::PreferencesService preferences;
  tavo::analytics::NvidiaSmiService cudaInformation;
};

}  // namespace tavo::app
