/*
 * Checks path normalization, query parsing and the splitting of a whole target, with no connection
 * involved. Refused input is expected as nullopt for a path and as a missing pair for a query.
 */
#include "http/request.h"

#include <gtest/gtest.h>

namespace tavo::http {
namespace {

TEST(NormalizePathTest, ResolvesSegmentsAndEscapes) {
  struct Case {
    const char* raw;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/", "/"},
      {"/api/devices/7", "/api/devices/7"},
      {"/api//devices/", "/api/devices"},
      {"/a/./b/../c", "/a/c"},
      {"/../../etc/passwd", "/etc/passwd"},  // cannot climb above the root
      {"/a%20b", "/a b"},
      {"/%2e%2e/secret", "/secret"},  // decoded dots are resolved like plain ones
      {"/bad%2", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"/nul%00", std::nullopt},
      {"relative", std::nullopt},
      {"", std::nullopt},
  };
  // The raw path is printed on failure, since all cases share this line.
  for (const auto& c : cases) EXPECT_EQ(normalizePath(c.raw), c.expected) << c.raw;
}

TEST(ParseQueryTest, DecodesPairsInOrder) {
  auto params = parseQuery("a=1&b=x%20y&c&&d=+plus+&a=2&bad=%zz");
  // The repeated "a" keeps both values, "c" gets an empty one, the gap in "&&" yields no pair, and
  // "bad" drops out for its broken escape.
  std::vector<std::pair<std::string, std::string>> expected{
      {"a", "1"}, {"b", "x y"}, {"c", ""}, {"d", " plus "}, {"a", "2"}};
  EXPECT_EQ(params, expected);
}

TEST(RequestTest, SplitsTargetAndFindsHeadersWithoutCase) {
  Request request;
  request.target = "/api/x/../y?flag=true&n=3";
  request.headers = {{"Content-Type", "application/json"}};
  ASSERT_TRUE(splitTarget(request));
  // The ".." removes "x", and the query is cut off before the path is resolved.
  EXPECT_EQ(request.path, "/api/y");
  EXPECT_EQ(request.query("flag"), "true");
  EXPECT_EQ(request.query("missing"), std::nullopt);
  EXPECT_EQ(request.header("content-type"), "application/json");
}

}  // namespace
}  // namespace tavo::http
