/*
 * Tests the JSON reader from four sides: the trees it builds, the shapes it refuses, the wording
 * of its errors and the memory it reserves. Small helpers generate deep, wide or repetitive texts
 * for these tests. Trees are compared with nlohmann's own parser, and the memory tests compare the
 * reservation with the heap growth that the allocator reports. The heap figures are for the whole
 * process, so nothing else should allocate while they are taken.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace tavo::core {
namespace {

// A depth of 3 gives "[[[]]]", which is valid JSON, so only the depth bound can refuse it.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The objects are never closed: a depth of 2 gives {"a":{"a": and no more. The bound must
// therefore trip before the parser meets the end of the text, or the error would be a syntax
// fault.
std::string deepObjects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text;
}

// Keys are distinct, so the count is also the size of the object: 2 gives {"k0":0,"k1":1}.
std::string objectWithKeys(std::size_t count) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

TEST(JsonReaderTest, ReadsTheSameTreeAsNlohmannAndKeepsKeyOrder) {
  // The numbers cover the signed, unsigned and floating-point events; the longest is the largest
  // unsigned 64-bit value. The key "z" occurs twice.
  const std::string text = R"({"z":1,"a":[true,null,-2,18446744073709551615,0.5,"t"],"m":{"y":{},"b":[]},"z":2})";
  EXPECT_EQ(readJson(text), nlohmann::json::parse(text));
  auto ordered = readOrderedJson(text);
  EXPECT_EQ(ordered, nlohmann::ordered_json::parse(text));
  // A repeated key keeps its first place and takes the last value.
  EXPECT_EQ(ordered.dump(), R"({"z":2,"a":[true,null,-2,18446744073709551615,0.5,"t"],"m":{"y":{},"b":[]}})");
  EXPECT_EQ(readJson("  7 "), 7);
}

TEST(JsonReaderTest, OrderedObjectsPastTheIndexSizeKeepOrderAndRepeatedKeys) {
  auto text = objectWithKeys(1000);
  // Turns the closing brace into a comma so that two repeated keys can follow. By then the object
  // is far past the 16 members from which the reader uses its key index, so both repeats must be
  // found through it, and the size stays 1000.
  text.back() = ',';
  text += R"("k3":"again","k999":"last"})";
  auto json = readOrderedJson(text);
  ASSERT_EQ(json.size(), 1000u);
  EXPECT_EQ(json.begin().key(), "k0");
  EXPECT_EQ(json["k3"], "again");
  EXPECT_EQ((--json.end()).key(), "k999");
  EXPECT_EQ((--json.end()).value(), "last");
}

TEST(JsonReaderTest, RefusesNestingPastTheBoundBeforeBuildingIt) {
  EXPECT_NO_THROW(readJson(nested(128)));
  for (auto text : {nested(129), nested(100000), deepObjects(100000)}) {
    try {
      readOrderedJson(text);
      ADD_FAILURE() << "accepted " << text.substr(0, 20);
    } catch (const MalformedJsonError& error) {
      EXPECT_STREQ(error.what(), "JSON nested deeper than 128 levels");
    }
  }
}

TEST(JsonReaderTest, RefusesObjectsWithTooManyMembersAndParsesTheRestInLinearTime) {
  // The bound is inclusive: the 10000th key passes and the 10001st is refused as soon as it is
  // read, before its value.
  EXPECT_EQ(readOrderedJson(objectWithKeys(10000)).size(), 10000u);
  EXPECT_THROW(readOrderedJson(objectWithKeys(10001)), MalformedJsonError);
  EXPECT_THROW(readJson(objectWithKeys(100000)), MalformedJsonError);
  // Wide objects nested in arrays are each within the bound; their total is bounded by the body's size only.
  std::string many = "[";
  for (int i = 0; i < 20; ++i) many += (i > 0 ? "," : "") + objectWithKeys(10000);
  many += "]";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readOrderedJson(many).size(), 20u);
  // A quadratic insertion takes minutes here; the bound is generous for a loaded machine and a debug build.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(JsonReaderTest, FaultsNameTheirKindAndPositionButNoBytesRead) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Some expected messages leave out the position, so each is matched as a prefix.
  for (const auto& c : {
           Case{R"({"password":"Hunter2-LEAK"x})", "syntax error while parsing object - invalid literal (at byte 27)"},
           Case{R"({"password":"Hunter2-LEAK)", "syntax error while parsing value - invalid string"},
           Case{R"({"name":1e400})", "number out of range (at byte 13)"},
           Case{R"({"a":tru})", "syntax error while parsing value - invalid literal (at byte 9)"},
           Case{"", "syntax error while parsing value - unexpected end of input"},
           Case{"{} x", "syntax error while parsing value - invalid literal (at byte 4)"},
       }) {
    try {
      readJson(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const MalformedJsonError& error) {
      std::string message = error.what();
      // Searching backwards from position 0 can match only at the start, which makes this a
      // "starts with" test.
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
      EXPECT_EQ(message.find("Hunter2"), std::string::npos) << message;
      EXPECT_EQ(message.find("1e400"), std::string::npos) << message;
      // Syntax faults carry a position even where the expected prefix omits it; only a broken
      // bound has none.
      EXPECT_TRUE(error.position()) << message;
    }
  }
}

std::string repeated(std::string_view element, std::size_t count, std::string_view open = "[",
                     std::string_view close = "]") {
  std::string text(open);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += element;
  }
  return text + std::string(close);
}

// The reservation must cover what the tree really takes, whatever its shape, or the bound it serves does not hold.
TEST(JsonReaderTest, TheReservationCoversWhatTheTreeTakesOnTheHeap) {
  // Long enough to leave a string's in-place buffer. As an array element it is charged 32 for its
  // slot, 48 as a string and 2 * 200 + 32 for its characters, 512 bytes in all.
  std::string longText(200, 'x');
  struct Case {
    const char* shape;
    std::string text;
  };
  const Case cases[] = {
      {"empty objects", repeated("{}", 200000)},
      {"empty arrays", repeated("[]", 200000)},
      {"numbers", repeated("7", 300000)},
      {"short texts", repeated(R"("ab")", 200000)},
      {"long texts", repeated('"' + longText + '"', 5000)},
      {"objects of one member", repeated(R"({"a":null})", 100000)},
      {"a wide object", objectWithKeys(10000)},
      {"objects with long keys", repeated("{\"" + longText + "\":1}", 5000)},
  };
  for (const auto& c : cases) {
    for (bool ordered : {false, true}) {
      // The budget is far larger than any of these trees, so nothing is refused and the test
      // measures only the accounting.
      auto budget = std::make_shared<MemoryBudget>(std::size_t{1} << 32);
      MemoryReservation reservation(budget);
      // Large blocks are mapped on their own and counted apart.
      auto heap = [] {
        auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
      };
      malloc_trim(0);
      auto before = heap();
      std::size_t taken = 0;
      if (ordered) {
        auto tree = readOrderedJson(c.text, {.memory = &reservation});
        // Must be read while the tree is still in scope. The reservation lives outside this block
        // and keeps its amount after the tree is gone.
        taken = heap() - before;
      } else {
        auto tree = readJson(c.text, {.memory = &reservation});
        taken = heap() - before;
      }
      EXPECT_GE(reservation.held(), taken) << c.shape << (ordered ? ", ordered" : "");
      // Not so far above it that ordinary bodies are refused for nothing.
      EXPECT_LE(reservation.held(), 3 * taken + 64 * 1024) << c.shape << (ordered ? ", ordered" : "");
    }
  }
}

TEST(JsonReaderTest, ATreeThatDoesNotFitItsBudgetIsRefusedWhileItIsBuilt) {
  auto text = repeated("{}", 1 << 20);  // 2 MiB of text, about 100 MiB as a tree
  // Each empty object is charged 96 bytes, so 16 MiB run out after roughly 174,000 of the
  // 1,048,576 elements.
  auto budget = std::make_shared<MemoryBudget>(16 * 1024 * 1024);
  {
    MemoryReservation alone(budget);
    try {
      readJson(text, {.memory = &alone});
      ADD_FAILURE() << "the tree was built";
    } catch (const JsonMemoryError& error) {
      EXPECT_FALSE(error.mayFitLater());
    }
    EXPECT_LE(alone.held(), budget->limit());
  }
  // The reservation has gone out of scope and given back what the failed read had taken.
  EXPECT_EQ(budget->used(), 0u);

  // A tree that fits the budget, but not beside what others hold now.
  auto small = repeated("{}", 20000);
  MemoryReservation other(budget);
  ASSERT_EQ(other.grow(15 * 1024 * 1024), MemoryReservation::Refusal::kNone);
  {
    MemoryReservation mine(budget);
    try {
      readJson(small, {.memory = &mine});
      ADD_FAILURE() << "the tree was built";
    } catch (const JsonMemoryError& error) {
      EXPECT_TRUE(error.mayFitLater());
    }
  }
  EXPECT_EQ(budget->used(), 15u * 1024 * 1024);
  // A failed read must not spoil the budget for others: this tree needs a single 64 KiB step,
  // which the free 1 MiB covers.
  MemoryReservation later(budget);
  EXPECT_EQ(readJson(R"({"a":[1,2]})", {.memory = &later}), nlohmann::json::parse(R"({"a":[1,2]})"));
}

}  // namespace
}  // namespace tavo::core
