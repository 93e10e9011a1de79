/*
 * Checks where the number of I/O threads comes from: the core count by default, the configuration
 * key, or its environment name.
 */
#include "http/http_server_settings.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavo::http {
namespace {

TEST(HttpServerSettingsTest, IoThreadsDefaultToTheCoresAtMostEight) {
  auto settings = HttpServerSettings::fromConfiguration(core::Configuration::fromEntries({}), {});
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  // An unknown core count of 0 must give one thread.
  EXPECT_EQ(settings.ioThreads, std::clamp(cores, 1, 8));
  EXPECT_EQ(settings.ioThreads, defaultIoThreads());
}

TEST(HttpServerSettingsTest, IoThreadsFromTheKey) {
  struct Case {
    const char* value;
    int threads;  // 0: refused
  };
  // 256 is kMaxIoThreads, so 256 and 257 test both sides of the upper bound, and 1 and 0 those of
  // the lower.
  for (auto [value, threads] :
       {Case{"1", 1}, Case{"12", 12}, Case{"256", 256}, Case{"0", 0}, Case{"-2", 0}, Case{"257", 0}, Case{"four", 0}}) {
    SCOPED_TRACE(value);
    auto configuration = core::Configuration::fromEntries({{"http.io-threads", value}});
    if (threads == 0) {
      EXPECT_THROW(HttpServerSettings::fromConfiguration(configuration, {}), core::ConfigurationError);
    } else {
      EXPECT_EQ(HttpServerSettings::fromConfiguration(configuration, {}).ioThreads, threads);
    }
  }
}

TEST(HttpServerSettingsTest, IoThreadsFromTheEnvironmentName) {
  // The file does not exist, so the value can come only from the environment, where
  // HTTP_IO_THREADS stands for http.io-threads.
  auto configuration = core::Configuration::load("/nonexistent/application.properties", {{"HTTP_IO_THREADS", "3"}});
  EXPECT_EQ(HttpServerSettings::fromConfiguration(configuration, {}).ioThreads, 3);
}

}  // namespace
}  // namespace tavo::http
