/*
 * Checks the state parser against one rich document and a few minimal or malformed ones. The first
 * test asks a single parser all its questions and counts the captured warnings, so a silently
 * dropped entry would show up too.
 */
#include "switcher/vmix/vmix_state_parser.h"

#include <gtest/gtest.h>

#include "devices/testing/log_capture.h"

namespace tavo::switcher::vmix {
namespace {

// The text starts with a line break before the XML declaration, so it also exercises the trimming
// in the constructor. Mix 3 stands before mix 2 to show that mixes are found by number and not by
// position.
constexpr const char* kState = R"(
  <?xml version="1.0" encoding="utf-8"?>
  <vmix>
    <version>27.0</version>
    <inputs>
      <input key="a" number="1" type="Capture" title="Camera 1">Camera 1</input>
      <input key="b" number="2" type="Capture" title="Camera 2">Camera 2</input>
      <input key="c" number="3" type="Capture" title="Camera 3">Camera 3</input>
    </inputs>
    <overlays>
      <overlay number="1">2</overlay><overlay number="0"/><overlay number="x"/><overlay number="4"/>
      <overlay number="5"/><overlay number="6"/><overlay number="7"/><overlay number="8"/>
      <overlay number="9"/><overlay number="10"/>
    </overlays>
    <preview>2</preview>
    <active>1</active>
    <transitions>
      <transition number="1" effect="Fade" duration="500"/>
      <transition number="2" effect="Wipe" duration="-1"/>
      <transition number="3" effect="  " duration="100"/>
      <transition number="5" effect="Zoom" duration="100"/>
      <transition number="4" effect="Merge" duration="2000"/>
    </transitions>
    <recording>True</recording>
    <streaming>False</streaming>
    <mix number="3"><active>9</active></mix>
    <mix number="2"><preview>3</preview><active><b>1</b>0</active></mix>
  </vmix>
)";

TEST(VMixStateParserTest, ReadsTheDriversPictureOfOneState) {
  devices::testing::LogCapture log;
  VMixStateParser state(kState);
  EXPECT_EQ(state.getInputs(), (std::vector<SwitcherInput>{{"1", "Camera 1"}, {"2", "Camera 2"}, {"3", "Camera 3"}}));
  // The first eight channels count; 0 and x are skipped with a warning.
  EXPECT_EQ(state.getAvailableOverlays(), (std::vector<std::int32_t>{1, 4, 5, 6, 7, 8}));
  // Channels 9 and 10 lie beyond the cut and cause no warning.
  EXPECT_EQ(log.matching("Failed to parse overlay number").size(), 2u);
  EXPECT_EQ(state.getTransitions(),
            (std::vector<VMixTransitionDefinition>{{1, "Fade", 500}, {4, "Merge", 2000}}));
  // The three are the negative duration, the blank effect and button number 5.
  EXPECT_EQ(log.matching("Ignoring invalid vMix transition").size(), 3u);
  EXPECT_EQ(state.getActiveInput(0), "1");
  EXPECT_EQ(state.getPreviewInput(0), "2");
  EXPECT_EQ(state.getActiveInput(1), "10");  // the whole text of the mix numbered 2
  EXPECT_EQ(state.getPreviewInput(1), "3");
  EXPECT_EQ(state.getActiveInput(2), "9");
  // Mix 5 would need an element numbered 6, which the document lacks.
  EXPECT_EQ(state.getActiveInput(5), std::nullopt);
  EXPECT_TRUE(state.isRecording());
  EXPECT_FALSE(state.isStreaming());
}

TEST(VMixStateParserTest, EmptyAndHostileDocuments) {
  VMixStateParser empty("<vmix/>");
  EXPECT_TRUE(empty.getInputs().empty());
  EXPECT_TRUE(empty.getAvailableOverlays().empty());
  // An element that is absent gives no value, which differs from an empty text.
  EXPECT_EQ(empty.getActiveInput(0), std::nullopt);
  EXPECT_FALSE(empty.isRecording());
  // The active element is never closed, so the end tags do not match and the constructor throws.
  EXPECT_THROW(VMixStateParser("<vmix><active>1</vmix>"), std::invalid_argument);
  // An entity of the document type is neither fetched nor expanded.
  VMixStateParser entity(R"(<?xml version="1.0"?><!DOCTYPE vmix [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                         R"(<vmix><active>&x;</active></vmix>)");
  auto active = entity.getActiveInput(0);
  // Passes whether the reference is left as literal text or yields no value; only file content in
  // its place would fail.
  EXPECT_TRUE(!active || active->find("root") == std::string::npos);
}

}  // namespace
}  // namespace tavo::switcher::vmix
