/*
 * Checks that nested at() calls build the place named in a read error, and that the place is
 * restored after both a throw and a normal return.
 */
#include "records/json_codec.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavo::records {
namespace {

// Only JsonReadError is turned into text; another exception escapes and fails the test, and a read
// that does not throw yields "no error", which matches no expected message.
std::string failureAt(JsonReadContext& context, const std::function<void()>& read) {
  try {
    read();
  } catch (const JsonReadError& error) {
    return error.what();
  }
  return "no error";
}

TEST(JsonReadContextTest, ErrorsNameThePlaceAndThePlaceIsCutBackAfterEachStep) {
  JsonReadContext context(JsonReadMode::kStrict);
  // A dot goes only before a key that follows something: none before "commands" or "[12]", one
  // before "pan".
  EXPECT_EQ(failureAt(context,
                      [&] {
                        context.at("commands", [&] {
                          context.at(std::size_t{12},
                                     [&] { context.at("pan", [&] { context.fail("expected a number"); }); });
                        });
                      }),
            "commands[12].pan: expected a number");
  // The failure above unwound every step.
  EXPECT_EQ(failureAt(context, [&] { context.fail("expected an object"); }), "expected an object");
  // The result of fn passes out through both levels.
  EXPECT_EQ(context.at("a", [&] { return context.at(std::size_t{0}, [] { return 7; }); }), 7);
  EXPECT_EQ(failureAt(context, [&] { context.at(std::size_t{3}, [&] { context.fail("null"); }); }), "[3]: null");
}

}  // namespace
}  // namespace tavo::records
