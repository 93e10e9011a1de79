/*
 * Pins the constructor checks, equality and printed forms of the composition's outcome values.
 * Both a success and a failure are compared with equal and with slightly different values.
 */
#include "panorama/panorama_stitch_result.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavo::panorama {
namespace {

TEST(PanoramaStitchResultTest, ASuccessNeedsBytesAndKeepsItsOwnCopy) {
  EXPECT_THROW(
      {
        try {
          PanoramaStitchSuccess(JpegBytes{});
        } catch (const std::invalid_argument& error) {
          EXPECT_STREQ(error.what(), "jpeg must not be empty");
          // Rethrown so that EXPECT_THROW still sees the type after the text was compared.
          throw;
        }
      },
      std::invalid_argument);
  JpegBytes bytes{0xFF};
  PanoramaStitchSuccess success(bytes);
  // Changing the source afterwards shows that the success does not share its buffer.
  bytes[0] = 0;
  EXPECT_EQ(success.jpeg(), JpegBytes{0xFF});

  PanoramaStitchSuccess same(JpegBytes{0xFF});
  EXPECT_EQ(success, same);
  EXPECT_EQ(success.hashCode(), same.hashCode());
  EXPECT_NE(success, PanoramaStitchSuccess(JpegBytes{0xFE}));
  EXPECT_EQ(success.toString(), "PanoramaStitchSuccess[jpeg=[-1]]");
}

TEST(PanoramaStitchResultTest, AFailureNeedsAMessage) {
  // The last case shows that tabs and line ends count as blank, not just spaces.
  for (const char* blank : {"", " ", "\t\n"}) {
    EXPECT_THROW(PanoramaFailure(PanoramaFailureStatus::UNKNOWN, -1, blank), std::invalid_argument) << blank;
  }
  PanoramaStitchFailure failure(PanoramaFailure(PanoramaFailureStatus::OUTPUT_ENCODING_FAILED, -1, "No JPEG"));
  EXPECT_EQ(failure.failure().message(), "No JPEG");
  EXPECT_EQ(failure, PanoramaStitchFailure(PanoramaFailure(PanoramaFailureStatus::OUTPUT_ENCODING_FAILED, -1, "No JPEG")));
  // Code and message match here, so the status alone must make the two differ.
  EXPECT_NE(failure.failure(), PanoramaFailure(PanoramaFailureStatus::UNKNOWN, -1, "No JPEG"));
  EXPECT_EQ(failure.toString(),
            "PanoramaStitchFailure[failure=PanoramaFailure[status=OUTPUT_ENCODING_FAILED, openCvStatus=-1, "
            "message=No JPEG]]");
  // A failure converts straight into the variant, without a throw.
  PanoramaStitchResult result = failure;
  EXPECT_TRUE(std::holds_alternative<PanoramaStitchFailure>(result));
}

}  // namespace
}  // namespace tavo::panorama
