/*
 * Checks when frames are emitted, the order of the samples in them, the rejection of bad arguments
 * and the behaviour under a concurrent reset. Most tests fill an atom with its own number, so a
 * frame's content tells which atoms it was built from.
 */
#include "core/sliding_frame.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tavo::core {
namespace {

std::vector<float> atom(std::size_t size, float value) {
  return std::vector<float>(size, value);
}

// The fourth atom overwrites the first in the ring, so the second frame shows that the wrapped
// buffer is put back in time order.
TEST(SlidingFrameTest, EmitsOverlappingFramesOldestAtomFirst) {
  SlidingFrame frames(2, 3, 1);
  const std::vector<float> a{1, 2}, b{3, 4}, c{5, 6}, d{7, 8};
  EXPECT_FALSE(frames.putAtom(a));
  EXPECT_FALSE(frames.putAtom(b));
  EXPECT_EQ(frames.putAtom(c), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(frames.putAtom(d), (std::vector<float>{3, 4, 5, 6, 7, 8}));
}

// Frames fall on multiples of the step, 3, once 6 atoms are held: 3 is too early, then come 6, 9
// and 12. The 13th atom leaves the count between steps, so the reset has a partial step to
// discard.
TEST(SlidingFrameTest, StepsAndReset) {
  SlidingFrame frames(2600, 6, 3);
  std::vector<int> emitted;
  for (int n = 1; n <= 13; ++n) {
    if (frames.putAtom(atom(2600, static_cast<float>(n)))) emitted.push_back(n);
  }
  EXPECT_EQ(emitted, (std::vector<int>{6, 9, 12}));

  frames.reset();
  emitted.clear();
  for (int n = 1; n <= 6; ++n) {
    auto frame = frames.putAtom(atom(2600, static_cast<float>(100 + n)));
    if (frame) {
      emitted.push_back(n);
      // A first sample of 101 proves that no atom from before the reset got into the frame.
      EXPECT_EQ(frame->front(), 101);
      EXPECT_EQ(frame->back(), 106);
    }
  }
  EXPECT_EQ(emitted, (std::vector<int>{6}));
}

TEST(SlidingFrameTest, FrameThatIsNotAMultipleOfTheStepWaits) {
  SlidingFrame frames(1, 3, 2);  // first frame on atom 4, the first multiple of 2 with 3 atoms held
  std::vector<int> emitted;
  for (int n = 1; n <= 8; ++n) {
    if (auto frame = frames.putAtom(atom(1, static_cast<float>(n)))) {
      emitted.push_back(n);
      if (n == 4) {
        EXPECT_EQ(*frame, (std::vector<float>{2, 3, 4}));
      }
    }
  }
  EXPECT_EQ(emitted, (std::vector<int>{4, 6, 8}));
}

TEST(SlidingFrameTest, WrongAtomLengthIsRejectedAndNothingStored) {
  SlidingFrame frames(2600, 6, 3);
  try {
    frames.putAtom(atom(2599, 0));
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Atom size must be 2600 but was 2599");
  }
  // Had the rejected atom been counted, the fifth of these would have been the sixth and emitted a
  // frame.
  for (int n = 1; n <= 5; ++n) EXPECT_FALSE(frames.putAtom(atom(2600, 0)));
  EXPECT_TRUE(frames.putAtom(atom(2600, 0)));
  EXPECT_THROW(SlidingFrame(0, 1, 1), std::invalid_argument);
  EXPECT_THROW(SlidingFrame(1, 1, 0), std::invalid_argument);
}

// The moment of each reset is left to chance, so only the frame size can be asserted, not how many
// frames appear or what they hold.
TEST(SlidingFrameTest, ResetWhileAnotherThreadPutsAtoms) {
  SlidingFrame frames(64, 6, 3);
  std::thread producer([&frames] {
    for (int n = 0; n < 3000; ++n) {
      auto frame = frames.putAtom(atom(64, static_cast<float>(n)));
      if (frame) {
        ASSERT_EQ(frame->size(), 64u * 6);
      }
    }
  });
  for (int n = 0; n < 300; ++n) frames.reset();
  // The producer refers to the local frames object, so it must finish before that goes out of
  // scope; destroying a thread still joinable would also end the program.
  producer.join();
}

}  // namespace
}  // namespace tavo::core
