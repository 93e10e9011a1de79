/*
 * Checks how the bridge library is named, found, loaded and probed, with a fake bridge in a
 * working folder taking the place of real hardware. The binding tests set up the fake first and
 * then build a DeckLinkNative whose search points at that folder; nothing is loaded until the
 * first call of loadResult, functions or isAvailable. What isAvailable prints is split into lines
 * and compared by position, so the order of the report is part of what these tests fix. The last
 * test covers rootMessage, which picks the text out of a chain of causes.
 */
#include "decklink/decklink_native.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "testing/fake_decklink_bridge.h"

namespace tavo::decklink {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::FakeDeckLinkBridge;

// Fixes the system name to Linux, so the file looked for is libdecklink_bridge.so on whatever
// machine the test runs. Without a runtime folder the search begins at the working folder.
LibrarySearch searchIn(const fs::path& working, std::optional<fs::path> runtime = std::nullopt) {
  return LibrarySearch{runtime, working, "Linux"};
}

// A final newline adds no empty entry, and empty text gives an empty list, which the probe test
// relies on to see that nothing was printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

TEST(DeckLinkNativeTest, NamesTheLibraryAfterTheSystem) {
  struct Case {
    const char* os;
    const char* file;
  };
  // "Windows 11" shows that a version after the system's name must not matter. Only the .so name
  // gets the "lib" prefix.
  const Case cases[] = {
      {"Windows 11", "decklink_bridge.dll"}, {"Mac OS X", "decklink_bridge.dylib"}, {"Linux", "libdecklink_bridge.so"}};
  for (const auto& c : cases) EXPECT_EQ(DeckLinkNative::nativeLibraryName(c.os, "decklink_bridge"), c.file) << c.os;
}

TEST(DeckLinkNativeTest, WithoutTheLibraryEveryFunctionFailsAndTheProbeExplains) {
  FakeDeckLinkBridge bridge(json::object(), "full", std::nullopt);
  const auto& working = bridge.workingDirectory();
  DeckLinkNative native(searchIn(working, working / "bin"));
  const auto& result = native.loadResult();
  EXPECT_FALSE(result.loaded());
  // No candidate exists, so the list holds all five in search order, the runtime folder "bin"
  // ahead of the working folder.
  EXPECT_THAT(result.searchedPaths,
              ElementsAre(working / "bin" / FakeDeckLinkBridge::kFileName, working / FakeDeckLinkBridge::kFileName,
                          working / "assets" / FakeDeckLinkBridge::kFileName,
                          working / "build" / "Release" / FakeDeckLinkBridge::kFileName,
                          working / "build" / FakeDeckLinkBridge::kFileName));
  // functions() itself returns normally; the stored error is thrown only when the entry point is
  // called. Its text names the exported C symbol, not the member createSession, and carries the
  // load failure in brackets.
  try {
    native.functions().createSession(0);
    FAIL();
  } catch (const DeckLinkInitializationException& e) {
    EXPECT_STREQ(e.what(),
                 "DeckLink native entry point is unavailable: create_decklink_session (Native library not found: "
                 "libdecklink_bridge.so)");
  }
  std::ostringstream out;
  EXPECT_FALSE(native.isAvailable(&out));
  auto printed = lines(out.str());
  // Twelve is the six leading lines, the five searched paths and the closing hint. ASSERT ends the
  // test here, before the indexing below could run past the end.
  ASSERT_GE(printed.size(), 12u);
  EXPECT_EQ(printed[0],
            "[DeckLink] Cannot load DeckLink native bridge. The bridge DLL is missing or one of its native "
            "dependencies is unavailable.");
  EXPECT_EQ(printed[1], "[DeckLink] Cause: NativeLinkError: Native library not found: libdecklink_bridge.so");
  EXPECT_THAT(printed[2], StartsWith("[DeckLink] OS: Linux "));
  EXPECT_EQ(printed[4], "[DeckLink] Expected native bridge: libdecklink_bridge.so");
  EXPECT_EQ(printed[5], "[DeckLink] Searched native bridge paths:");
  EXPECT_EQ(printed[6], "[DeckLink]   " + (working / "bin" / FakeDeckLinkBridge::kFileName).string());
  EXPECT_THAT(printed.back(), StartsWith("[DeckLink] On Windows, install Blackmagic Desktop Video"));
  // With no stream the answer stays the same and the report is left out.
  EXPECT_FALSE(native.isAvailable(nullptr));
}

TEST(DeckLinkNativeTest, FindsTheFirstCandidateThatExists) {
  struct Case {
    std::vector<fs::path> placed;
    bool withRuntime;
    fs::path found;
  };
  // An empty folder name means the working folder itself. The last two rows place two copies each
  // and so check precedence: "assets" wins over "build", and "bin" over the working folder.
  const Case cases[] = {
      {{"build/Release"}, false, "build/Release"},
      {{"build"}, false, "build"},
      {{"assets", "build"}, false, "assets"},
      {{"", "bin"}, true, "bin"},  // the server's own folder comes first
  };
  for (const auto& c : cases) {
    // Each row needs its own fake: with a shared one, the copy in build/Release from the first row
    // would still be found ahead of "build" in the second.
    FakeDeckLinkBridge bridge(json::object(), "full", std::nullopt);
    for (const auto& folder : c.placed) bridge.place("full", folder);
    const auto& working = bridge.workingDirectory();
    auto found = DeckLinkNative::resolveLibraryPath(
        searchIn(working, c.withRuntime ? std::optional(working / "bin") : std::nullopt),
        FakeDeckLinkBridge::kFileName);
    ASSERT_TRUE(found.path) << c.found;
    EXPECT_EQ(*found.path, working / c.found / FakeDeckLinkBridge::kFileName);
  }
}

TEST(DeckLinkNativeTest, TheProbeAnswersFromTheDeviceCount) {
  struct Case {
    int probe;
    bool available;
    std::string report;
  };
  // Zero devices still counts as available, since the probe asks whether the runtime answers, not
  // whether a card is present. -1 and -2 have their own messages, while -7 gets the general one
  // that includes the code.
  const Case cases[] = {
      {0, true, ""},
      {2, true, ""},
      {-1, false, "[DeckLink] Cannot find or initialize the DeckLink SDK runtime."},
      {-2, false,
       "[DeckLink] Cannot create the DeckLink SDK iterator. The Blackmagic Desktop Video runtime may not be "
       "installed or registered."},
      {-7, false, "[DeckLink] DeckLink SDK/device enumeration failed with native error code -7."},
  };
  for (const auto& c : cases) {
    FakeDeckLinkBridge bridge(json{{"probe", c.probe}});
    DeckLinkNative native(searchIn(bridge.workingDirectory()));
    std::ostringstream out;
    EXPECT_EQ(native.isAvailable(&out), c.available) << c.probe;
    auto printed = lines(out.str());
    if (c.report.empty()) {
      EXPECT_TRUE(printed.empty()) << out.str();
    } else {
      ASSERT_FALSE(printed.empty());
      EXPECT_EQ(printed[0], c.report);
      EXPECT_THAT(printed[1], StartsWith("[DeckLink] OS: "));  // no cause line
      // The library did load in these rows, so the report can name the file it came from.
      EXPECT_THAT(printed, ::testing::Contains("[DeckLink] Native bridge path: " +
                                               (bridge.workingDirectory() / FakeDeckLinkBridge::kFileName).string()));
    }
  }
}

TEST(DeckLinkNativeTest, AMissingExportFailsOnlyItsOwnFunction) {
  FakeDeckLinkBridge bridge(json::object(), "no_list");
  DeckLinkNative native(searchIn(bridge.workingDirectory()));
  // Loading succeeds although one symbol is absent; the gap shows only in that symbol's entry
  // point. The probe depends on list_devices, so isAvailable turns false, and the entry point's
  // error becomes the cause line that a negative probe code does not have.
  EXPECT_TRUE(native.loadResult().loaded());
  EXPECT_TRUE(native.functions().createSessionByPersistentId.available());
  EXPECT_FALSE(native.functions().listDevices.available());
  std::ostringstream out;
  EXPECT_FALSE(native.isAvailable(&out));
  auto printed = lines(out.str());
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ(printed[0], "[DeckLink] Cannot query DeckLink SDK/device enumeration from the native bridge.");
  EXPECT_EQ(printed[1],
            "[DeckLink] Cause: DeckLinkInitializationException: Native DeckLink bridge does not export symbol: "
            "list_devices");
}

TEST(DeckLinkErrorsTest, RootMessageFollowsTheCausesAndNamesABlankOne) {
  // A single space counts as blank, so the innermost exception is named by its type, and "outer"
  // is passed over because it has a cause.
  auto blank = std::make_exception_ptr(DeckLinkOperationException(" "));
  EXPECT_EQ(rootMessage(std::make_exception_ptr(DeckLinkInitializationException("outer", blank))),
            "DeckLinkOperationException");
  EXPECT_EQ(rootMessage(nullptr), "unknown");
  EXPECT_EQ(rootMessage(std::make_exception_ptr(std::runtime_error("inner"))), "inner");
}

}  // namespace
}  // namespace tavo::decklink
