/*
 * Checks the registry through its public interface, mainly by comparing whole exports. The fixture
 * fills a registry with one gauge, one counter and one timer before each test, so a test that
 * exports that registry sees these three besides what it adds itself.
 */
#include "runtime/metrics_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

class MetricsRegistryTest : public ::testing::Test {
 protected:
  MetricsRegistryTest() {
    // The gauge captures the fixture and reads queueLength at each export, so a test can change
    // the reported value by assigning the member.
    registry.gauge("poseQueue", [this] { return static_cast<double>(queueLength.load()); });
    registry.counter("poseSkipped").increment();
    // The second call finds the same counter, so it ends at 1 + 2 = 3.
    registry.counter("poseSkipped").increment(2);
    auto& timer = registry.timer("prediction", {{"type", "POSE"}});
    timer.record(100ms);
    timer.record(300ms);
  }

  MetricsRegistry registry;
  std::atomic<int> queueLength{4};
};

TEST_F(MetricsRegistryTest, ExportsJson) {
  auto json = nlohmann::json::parse(registry.toJson());
  EXPECT_EQ(json["poseQueue"], 4.0);
  EXPECT_EQ(json["poseSkipped"], 3.0);
  EXPECT_EQ(json["prediction;type=POSE"]["count"], 2);
  // 100 ms + 300 ms = 0.4 s in total, and the longer of the two gives the maximum of 0.3 s.
  EXPECT_DOUBLE_EQ(json["prediction;type=POSE"]["totalSeconds"].get<double>(), 0.4);
  EXPECT_DOUBLE_EQ(json["prediction;type=POSE"]["maxSeconds"].get<double>(), 0.3);

  queueLength = 1;  // gauges are read at export time
  EXPECT_EQ(nlohmann::json::parse(registry.toJson())["poseQueue"], 1.0);
}

TEST_F(MetricsRegistryTest, ExportsPrometheusText) {
  // The tags are passed as b, a and must come out as a, b; the value of a holds quotation marks
  // and a line break to exercise the escaping.
  registry.counter("reIdSkipped", {{"b", "2"}, {"a", "say \"hi\"\n"}}).increment();
  // Families follow the order of the metric names, except that the timer's maximum comes after
  // everything else.
  EXPECT_EQ(registry.toPrometheus(),
            "# TYPE poseQueue gauge\n"
            "poseQueue 4\n"
            "# TYPE poseSkipped_total counter\n"
            "poseSkipped_total 3\n"
            "# TYPE prediction_seconds summary\n"
            "prediction_seconds_count{type=\"POSE\"} 2\n"
            "prediction_seconds_sum{type=\"POSE\"} 0.4\n"
            "# TYPE reIdSkipped_total counter\n"
            "reIdSkipped_total{a=\"say \\\"hi\\\"\\n\",b=\"2\"} 1\n"
            "# TYPE prediction_seconds_max gauge\n"
            "prediction_seconds_max{type=\"POSE\"} 0.3\n");
}

TEST_F(MetricsRegistryTest, DescriptionsBecomeHelpLinesOfEveryFamilyOfTheName) {
  // A registry of its own keeps the fixture's metrics out of the expected text.
  MetricsRegistry described;
  described.timer("reId").record(1s);
  described.describe("reId", "Time to run a single Re-ID prediction.\nOne line \\ escaped.");
  EXPECT_EQ(described.toPrometheus(),
            "# HELP reId_seconds Time to run a single Re-ID prediction.\\nOne line \\\\ escaped.\n"
            "# TYPE reId_seconds summary\n"
            "reId_seconds_count 1\n"
            "reId_seconds_sum 1\n"
            "# HELP reId_seconds_max Time to run a single Re-ID prediction.\\nOne line \\\\ escaped.\n"
            "# TYPE reId_seconds_max gauge\n"
            "reId_seconds_max 1\n");
}

TEST_F(MetricsRegistryTest, SameNameAndTagsGiveTheSameMetricAndKindsDoNotMix) {
  auto& counter = registry.counter("hits", {{"x", "1"}, {"y", "2"}});
  EXPECT_EQ(&counter, &registry.counter("hits", {{"y", "2"}, {"x", "1"}}));
  EXPECT_NE(&counter, &registry.counter("hits"));
  // Refused although no untagged timer exists, because the name already belongs to counters.
  EXPECT_THROW(registry.timer("hits"), std::invalid_argument);
  EXPECT_THROW(registry.counter(""), std::invalid_argument);
  // The kind matches here, so it is the repeated tag name that is refused.
  EXPECT_THROW(registry.counter("hits", {{"x", "1"}, {"x", "2"}}), std::invalid_argument);
  EXPECT_THROW(counter.increment(-1), std::invalid_argument);

  registry.removeGauge("poseQueue");
  EXPECT_FALSE(nlohmann::json::parse(registry.toJson()).contains("poseQueue"));
}

}  // namespace
}  // namespace tavo::runtime
