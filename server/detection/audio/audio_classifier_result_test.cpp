/*
 * Pins down how raw model scores become ordered predictions, a verdict, a hash and text, mostly at
 * the edges: thresholds, ties, NaN, signed zeros and wrong output lengths. Most tests build a
 * full-length score list by label ordinal, through resultWith or by hand, and then read the
 * result's public methods. The label test comes first because the others depend on ordinals
 * matching positions in the model's output.
 */
#include "detection/audio/audio_classifier_result.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "input/testing/captured_log.h"

namespace tavo::detection::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;
using ::testing::IsEmpty;

// 521 scores of zero with the given labels set.
AudioClassifierResult resultWith(std::initializer_list<std::pair<AudioLabel, float>> scores) {
  std::vector<float> raw(kAudioLabelCount, 0.0f);
  // The ordinal is the index into the scores, so the order of the pairs does not matter, and a
  // label given twice keeps its last score.
  for (auto [label, score] : scores) raw[ordinal(label)] = score;
  return AudioClassifierResult(std::move(raw));
}

TEST(AudioLabelTest, NamesAndOrdinalsFollowTheModelOutputs) {
  // The count, both ends and one ordinal in between are fixed, because a label added or removed in
  // the middle would shift the meaning of every score after it.
  EXPECT_EQ(allAudioLabels().size(), 521u);
  EXPECT_EQ(ordinal(audioLabelValueOf("SPEECH")), 0u);
  EXPECT_EQ(ordinal(audioLabelValueOf("FIELD_RECORDING")), 520u);
  EXPECT_EQ(ordinal(AudioLabel::SILENCE), 494u);
  EXPECT_EQ(toString(AudioLabel::DENTAL_DRILL_DENTISTS_DRILL), "DENTAL_DRILL_DENTISTS_DRILL");
  // The round trip also proves that no two labels share a name, since a shared name could lead
  // back to only one of them.
  for (auto label : allAudioLabels()) EXPECT_EQ(audioLabelValueOf(toString(label)), label);
  // Lookup is case-sensitive, and an unknown name throws instead of giving a default label.
  EXPECT_THROW(audioLabelValueOf("speech"), std::invalid_argument);
  EXPECT_THROW(audioLabelValueOf(""), std::invalid_argument);
}

TEST(ScoredAudioLabelTest, OrdersScoresTotally) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float a, b;
    int sign;
  };
  // The -nan row has a NaN with the other sign bit, which must still compare equal. The zero row
  // shows that values equal under the built-in == are told apart here.
  for (auto [a, b, sign] : {Case{0.1f, 0.2f, -1}, Case{-0.0f, 0.0f, -1}, Case{inf, nan, -1}, Case{nan, nan, 0},
                            Case{-nan, nan, 0}, Case{0.5f, 0.5f, 0}, Case{1.0f, -inf, 1}}) {
    const int got = ScoredAudioLabel{AudioLabel::SPEECH, a}.compareTo({AudioLabel::SPEECH, b});
    // compareTo promises only a sign, so the result is reduced to -1, 0 or 1 before it is
    // compared.
    EXPECT_EQ((got > 0) - (got < 0), sign) << a << " vs " << b;
    // Equality has to agree with the ordering: for the same label, two entries are equal exactly
    // when compareTo gives 0.
    EXPECT_EQ((ScoredAudioLabel{AudioLabel::SPEECH, a} == ScoredAudioLabel{AudioLabel::SPEECH, b}), sign == 0);
  }
  // Here compareTo would give 0, as it looks at the score alone, yet the entries differ by label.
  EXPECT_NE((ScoredAudioLabel{AudioLabel::SPEECH, 0.5f}), (ScoredAudioLabel{AudioLabel::MUSIC, 0.5f}));
  EXPECT_EQ((ScoredAudioLabel{AudioLabel::MUSIC, 0.5f}).toString(), "ScoredAudioLabel[label=MUSIC, score=0.5]");
}

TEST(AudioClassifierResultTest, PredictionsPassOnlyScoresAboveTheThreshold) {
  // The next float above 0.1f; one step is enough to tell a strict threshold from an inclusive
  // one.
  const float justAbove = std::nextafter(0.1f, 1.0f);
  auto result = resultWith({{AudioLabel::SPEECH, 0.1f}, {AudioLabel::MUSIC, justAbove}});
  EXPECT_THAT(result.getPredictions(), ElementsAre(ScoredAudioLabel{AudioLabel::MUSIC, justAbove}));
  EXPECT_FALSE(result.predictsLabel(AudioLabel::SPEECH));
  EXPECT_TRUE(result.predictsLabel(AudioLabel::MUSIC));
  // NaN sorts above every number but does not pass the threshold, so it never heads the list.
  auto nan = resultWith({{AudioLabel::SPEECH, std::numeric_limits<float>::quiet_NaN()}});
  EXPECT_THAT(nan.getPredictions(), IsEmpty());
}

TEST(AudioClassifierResultTest, SortsByScoreKeepingOrdinalOrderForTies) {
  auto result = resultWith({{AudioLabel::MUSIC, 0.5f}, {AudioLabel::SPEECH, 0.5f}, {AudioLabel::NOISE, 0.9f},
                            {AudioLabel::SHOUT, 0.5f}});
  // The three ties at 0.5 come out as SPEECH, SHOUT, MUSIC, by ordinal and not in the order given
  // above.
  EXPECT_THAT(result.getPredictions(),
              ElementsAre(ScoredAudioLabel{AudioLabel::NOISE, 0.9f}, ScoredAudioLabel{AudioLabel::SPEECH, 0.5f},
                          ScoredAudioLabel{AudioLabel::SHOUT, 0.5f}, ScoredAudioLabel{AudioLabel::MUSIC, 0.5f}));
  EXPECT_EQ(&result.getPredictions(), &result.getPredictions());  // worked out once
}

TEST(AudioClassifierResultTest, SubjectivePredictionGoesByPresenceOfRelevantLabels) {
  struct Case {
    std::vector<std::pair<AudioLabel, float>> scores;
    AudioLabel expected;
  };
  // MUSIC at 0.12 is a prediction but stays under its own minimum of 0.15. The rows with two
  // labels give the higher score to the one that must lose, which shows that the fixed order
  // decides. CHEERING has no part in the verdict, however high its score.
  const std::vector<Case> cases = {
      {{}, AudioLabel::NOISE},
      {{{AudioLabel::MUSIC, 0.12f}}, AudioLabel::NOISE},
      {{{AudioLabel::MUSIC, 0.15f}}, AudioLabel::MUSIC},
      {{{AudioLabel::SILENCE, 0.11f}, {AudioLabel::SPEECH, 0.95f}}, AudioLabel::SILENCE},
      {{{AudioLabel::CHUCKLE_CHORTLE, 0.3f}}, AudioLabel::LAUGHTER},
      {{{AudioLabel::CLAPPING, 0.3f}}, AudioLabel::APPLAUSE},
      {{{AudioLabel::APPLAUSE, 0.9f}, {AudioLabel::LAUGHTER, 0.2f}}, AudioLabel::LAUGHTER},
      {{{AudioLabel::SPEECH, 0.4f}, {AudioLabel::MUSIC, 0.9f}}, AudioLabel::SPEECH},
      {{{AudioLabel::CHEERING, 0.9f}}, AudioLabel::NOISE},
  };
  for (const auto& c : cases) {
    std::vector<float> raw(kAudioLabelCount, 0.0f);
    for (auto [label, score] : c.scores) raw[ordinal(label)] = score;
    EXPECT_EQ(AudioClassifierResult(raw).getSubjectivePrediction(), c.expected)
        << "expected " << toString(c.expected) << " for " << c.scores.size() << " scores";
  }
  // The same CHEERING score that leaves the verdict at NOISE is still listed as a prediction.
  EXPECT_TRUE(resultWith({{AudioLabel::CHEERING, 0.9f}}).predictsLabel(AudioLabel::CHEERING));
}

TEST(AudioClassifierResultTest, OtherOutputLengthsWarnAndMatchByIndex) {
  struct Case {
    std::size_t length;
    bool fieldRecordingPredicted;
  };
  // FIELD_RECORDING is the last label, ordinal 520, so it is reached with 1042 scores but not with
  // 300. Every score is 0.9, so the number of predictions equals the number of scores used.
  for (auto [length, fieldRecording] : {Case{1042, true}, Case{300, false}, Case{0, false}}) {
    std::vector<float> raw(length, 0.9f);
    // The capture has to exist before getPredictions is called, since the warning is logged there
    // and not in the constructor.
    input::testing::CapturedLog log;
    AudioClassifierResult result(raw);
    const auto predictions = result.getPredictions();
    EXPECT_THAT(log.matching("Output length mismatch (" + std::to_string(length) + " output values != 521 labels)"),
                SizeIs(1));
    EXPECT_EQ(predictions.size(), std::min<std::size_t>(length, 521));
    EXPECT_EQ(result.predictsLabel(AudioLabel::FIELD_RECORDING), fieldRecording);
  }
  EXPECT_EQ(AudioClassifierResult({}).getSubjectivePrediction(), AudioLabel::NOISE);
}

TEST(AudioClassifierResultTest, EqualityAndHashGoByBitPattern) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(AudioClassifierResult({nan, 1.0f}), AudioClassifierResult({-nan, 1.0f}));
  EXPECT_EQ(AudioClassifierResult({nan}).hashCode(), AudioClassifierResult({-nan}).hashCode());
  // The two zeros differ in their sign bit, so these results are unequal although 0.0f == -0.0f
  // holds.
  EXPECT_NE(AudioClassifierResult({0.0f}), AudioClassifierResult({-0.0f}));
  EXPECT_NE(AudioClassifierResult({1.0f}), AudioClassifierResult({1.0f, 1.0f}));
  // With no scores the hash is just its starting value.
  EXPECT_EQ(AudioClassifierResult({}).hashCode(), 1);
  // 31 * 1 + bits(1.0f), wrapping in 32 bits.
  EXPECT_EQ(AudioClassifierResult({1.0f}).hashCode(), static_cast<std::int32_t>(31u + 0x3f800000u));
}

TEST(AudioClassifierResultTest, TextListsPredictionsOnePerLine) {
  // With no predictions the opening line break and tab remain, so the text still has a middle
  // line.
  EXPECT_EQ(AudioClassifierResult({}).toString(), "AudioClassifierResult[\n\t\n]");
  EXPECT_EQ(resultWith({{AudioLabel::SPEECH, 0.5f}, {AudioLabel::MUSIC, 0.25f}}).toString(),
            "AudioClassifierResult[\n\tScoredAudioLabel[label=SPEECH, score=0.5]\n\t"
            "ScoredAudioLabel[label=MUSIC, score=0.25]\n]");
}

TEST(AudioClassifierResultTest, PredictionsAskedFromManyThreadsAreOneList) {
  auto result = resultWith({{AudioLabel::SPEECH, 0.5f}});
  std::vector<const std::vector<ScoredAudioLabel>*> seen(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector that is already full size, so no lock is
  // needed; i is captured by value because the loop goes on changing it.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &result.getPredictions(); });
  for (auto& thread : threads) thread.join();
  // Equal addresses, not just equal contents, show that the list was stored once and shared.
  // Reading the slots is sound only after the joins.
  for (auto* list : seen) EXPECT_EQ(list, seen[0]);
}

}  // namespace
}  // namespace tavo::detection::audio
