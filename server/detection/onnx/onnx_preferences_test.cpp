/*
 * Checks the stored crash flag and CUDA ban through both the preference class and the raw node, so
 * that defaults, written text and the counting of overlapping steps are each visible.
 */
#include "detection/onnx/onnx_preferences.h"

#include <gtest/gtest.h>

#include "core/memory_preference_store.h"

namespace tavo::detection::onnx {
namespace {

class ONNXPreferencesTest : public ::testing::Test {
 protected:
  std::optional<std::string> stored(std::string_view key) {
    return store_.node(ONNXPreferencesImpl::kNodePath).get(key);
  }

  core::MemoryPreferenceStore store_;
  ONNXPreferencesImpl preferences_{store_.node(ONNXPreferencesImpl::kNodePath)};
};

TEST_F(ONNXPreferencesTest, AbsentKeysReadAsNoCrashAndCudaSafe) {
  EXPECT_FALSE(preferences_.hasOnnxCrashed());
  EXPECT_TRUE(preferences_.isCudaSafe());
  preferences_.setCudaSafe(false);
  EXPECT_EQ(stored("cuda_supported"), "false");
  EXPECT_FALSE(preferences_.isCudaSafe());
}

TEST_F(ONNXPreferencesTest, OverlappingGuardedStepsKeepTheFlagUntilTheLastEnds) {
  preferences_.setOnnxCrashed(true);
  preferences_.setOnnxCrashed(true);
  EXPECT_EQ(stored("first_run"), "true");
  preferences_.setOnnxCrashed(false);  // the earlier step ends while the later one still runs
  EXPECT_EQ(stored("first_run"), "true");
  EXPECT_TRUE(preferences_.hasOnnxCrashed());
  preferences_.setOnnxCrashed(false);
  EXPECT_EQ(stored("first_run"), "false");
}

TEST_F(ONNXPreferencesTest, ClearingAFlagLeftByACrashStoresFalseAtOnce) {
  // Written straight to the node, this mimics a flag from an earlier process: it reads true while
  // no step is counted open here.
  store_.node(ONNXPreferencesImpl::kNodePath).put("first_run", "true");
  EXPECT_TRUE(preferences_.hasOnnxCrashed());
  preferences_.setOnnxCrashed(false);
  EXPECT_EQ(stored("first_run"), "false");
}

TEST_F(ONNXPreferencesTest, AGuardWhoseStoreFailsLeavesNoStepCountedOpen) {
  store_.failWrites(true);
  // The constructor throws, so no destructor will balance the call.
  EXPECT_THROW(CrashGuardScope guard(preferences_), core::PreferenceStoreError);
  store_.failWrites(false);
  { CrashGuardScope guard(preferences_); }
  // The second guard counts from 0 to 1 and back to 0, which stores "false". Had the failed one
  // been counted, it would end at 1 and write nothing.
  EXPECT_EQ(stored("first_run"), "false");
}

}  // namespace
}  // namespace tavo::detection::onnx
