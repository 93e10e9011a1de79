/*
 * Checks the parameter and body conversions on requests built in memory, without a server or a
 * router. withQuery() and withPath() make the requests, kindFromName() stands for a resource's own
 * enumeration lookup, and Settings for a resource's body type. The tests go from the bare text
 * parsers to the query and path readers, then to the wording and status of refusals, and end with
 * JSON bodies.
 */
#include "rest/parameters.h"

#include <gtest/gtest.h>

namespace tavo::rest {
namespace {

enum class Kind { TRACKER, DIRECTOR };
// Has the shape that pathEnum() and queryEnum() expect of their lookup: nullopt for an unknown
// name, which they turn into a ParameterError. The comparison is exact, so "tracker" and "Tracker"
// are unknown.
std::optional<Kind> kindFromName(std::string_view name) {
  if (name == "TRACKER") return Kind::TRACKER;
  if (name == "DIRECTOR") return Kind::DIRECTOR;
  return std::nullopt;
}

// Goes through http::splitTarget() so that the readers see a query taken from a request target.
// The query must therefore be written as it stands in a URL, with a space as %20.
http::Request withQuery(std::string query) {
  http::Request request;
  request.method = "GET";
  request.target = "/api/x?" + query;
  http::splitTarget(request);
  return request;
}

// Fills the path parameters directly, as if a route had already matched, so the value is the text
// the reader gets and needs no URL encoding.
http::Request withPath(std::string name, std::string value) {
  http::Request request;
  request.pathParams[name] = value;
  return request;
}

TEST(ParametersTest, IntegersAreDecimalAndMustFit) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // The two long numbers are the largest 64-bit value and the one after it, which must be refused
  // rather than wrapped or clamped. "0x10" stops at the x and "12abc" at the a, so both fail for
  // the text left over.
  const Case cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"+-1", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInteger<std::int64_t>(c.text), c.expected) << c.text;
  // The bound is that of the requested type: 3000000000 fits 64 bits but exceeds 2147483647, the
  // largest 32-bit value.
  EXPECT_EQ(parseInteger<std::int32_t>("3000000000"), std::nullopt);
}

TEST(ParametersTest, DecimalsAndBooleans) {
  EXPECT_EQ(parseDecimal("0.25"), 0.25);
  EXPECT_EQ(parseDecimal("-1e3"), -1000.0);
  EXPECT_EQ(parseDecimal("abc"), std::nullopt);
  // Not numbers a parameter can mean.
  for (const char* impossible : {"nan", "NaN", "inf", "-inf", "infinity", "1e400"}) {
    EXPECT_EQ(parseDecimal(impossible), std::nullopt) << impossible;
  }
  for (const char* yes : {"true", "TRUE", "True"}) EXPECT_TRUE(parseBoolean(yes)) << yes;
  for (const char* no : {"false", "1", "yes", "", "truex"}) EXPECT_FALSE(parseBoolean(no)) << no;
}

TEST(ParametersTest, MissingQueryParametersReadAsZeroFalseOrAbsent) {
  // The request does have a query, only with another name, so the defaults come from the missing
  // parameter and not from an empty query.
  auto request = withQuery("other=1");
  EXPECT_EQ(queryInt(request, "n"), 0);
  EXPECT_EQ(queryDouble(request, "x"), 0.0);
  EXPECT_FALSE(queryBool(request, "flag"));
  EXPECT_EQ(queryText(request, "name"), std::nullopt);
  EXPECT_EQ(queryEnum<Kind>(request, "kind", kindFromName), std::nullopt);
}

TEST(ParametersTest, AFlagIsTrueOrFalseOrRefused) {
  for (const char* text : {"true", "TRUE", "false", "False"}) {
    auto request = withQuery(std::string("flag=") + text);
    EXPECT_EQ(queryFlag(request, "flag"), text[0] == 't' || text[0] == 'T') << text;
  }
  EXPECT_FALSE(queryFlag(withQuery("other=1"), "flag"));
  // The empty text stands for "flag=", which is present and so refused, while the absent flag
  // above reads as false.
  for (const char* text : {"maybe", "yes", "1", ""}) {
    try {
      queryFlag(withQuery(std::string("flag=") + text), "flag");
      // Reached only when queryFlag() returns. Without it, a text that was wrongly accepted would
      // pass the test unnoticed, since the checks of the refusal sit in the catch block.
      ADD_FAILURE() << text << " was taken as a flag";
    } catch (const ParameterError& error) {
      EXPECT_EQ(error.what(), "Query parameter flag is not a boolean: \"" + std::string(text) + "\"");
      EXPECT_EQ(error.status(), 400);
    }
  }
}

TEST(ParametersTest, PresentQueryParametersConvertOrFailAsNotFound) {
  // One request holds both good and bad values, which shows that a parameter is converted only
  // when it is asked for: "bad=x" does not disturb the reads of the others.
  auto request = withQuery("n=5&x=0.5&flag=TRUE&name=a%20b&kind=DIRECTOR&bad=x&lower=tracker");
  EXPECT_EQ(queryInt(request, "n"), 5);
  EXPECT_EQ(queryDouble(request, "x"), 0.5);
  EXPECT_TRUE(queryBool(request, "flag"));
  EXPECT_FALSE(queryBool(request, "bad"));  // a boolean never fails
  EXPECT_TRUE(queryFlag(request, "flag"));
  EXPECT_EQ(queryText(request, "name"), "a b");
  EXPECT_EQ(queryEnum<Kind>(request, "kind", kindFromName), Kind::DIRECTOR);
  EXPECT_THROW(queryInt(request, "bad"), ParameterError);
  EXPECT_THROW(queryDouble(request, "bad"), ParameterError);
  EXPECT_THROW(queryEnum<Kind>(request, "lower", kindFromName), ParameterError);  // names match exactly
}

TEST(ParametersTest, PathParametersConvertOrFailAsNotFound) {
  EXPECT_EQ(pathInt(withPath("id", "12"), "id"), 12);
  EXPECT_EQ(pathEnum<Kind>(withPath("kind", "TRACKER"), "kind", kindFromName), Kind::TRACKER);
  EXPECT_THROW(pathInt(withPath("id", "twelve"), "id"), ParameterError);
  EXPECT_THROW(pathEnum<Kind>(withPath("kind", "Tracker"), "kind", kindFromName), ParameterError);
}

TEST(ParametersTest, RefusalsNameTheParameterAndShowAShortenedText) {
  // Returns the refusal's text, or "no refusal" when the conversion succeeds, so that a missing
  // exception shows up as a failed comparison.
  const auto message = [](auto&& convert) {
    try {
      convert();
    } catch (const ParameterError& error) {
      return std::string(error.what());
    }
    return std::string("no refusal");
  };
  EXPECT_EQ(message([] { pathEnum<Kind>(withPath("dimension", "SIDEWAYS"), "dimension", kindFromName); }),
            R"(Path parameter dimension names no known constant: "SIDEWAYS")");
  EXPECT_EQ(message([] { queryInt(withQuery("id=abc"), "id"); }), R"(Query parameter id is not an integer: "abc")");
  // The same for the status. 0 is no HTTP status, so it cannot be mistaken for a refusal.
  const auto status = [](auto&& convert) {
    try {
      convert();
    } catch (const ParameterError& error) {
      return error.status();
    }
    return 0;
  };
  // A path that does not convert names no resource; a query that does not is a malformed request.
  EXPECT_EQ(status([] { pathInt(withPath("id", "x"), "id"); }), 404);
  EXPECT_EQ(status([] { queryInt(withQuery("id=x"), "id"); }), 400);
  EXPECT_EQ(status([] { queryDouble(withQuery("speed="), "speed"); }), 400);
  EXPECT_EQ(status([] { queryEnum<Kind>(withQuery("kind=x"), "kind", kindFromName); }), 400);
  // A plain queryInt() would read 0 here. The required form calls requiredQueryText() first, which
  // throws when the parameter is missing.
  EXPECT_THROW(requiredQueryInt(withQuery("other=1"), "id"), BadRequestError);
  EXPECT_EQ(requiredQueryInt(withQuery("id=3"), "id"), 3);
  // A NUL or a line break in the text is shown escaped: the answer's text neither ends at it nor breaks a line.
  EXPECT_EQ(message([] { pathInt(withPath("id", std::string("1\0x\r\nX", 6)), "id"); }),
            R"(Path parameter id is not an integer: "1\x00x\r\nX")");
  // A long text is cut at a character's boundary, not inside the two bytes of an "é".
  const std::string longText = std::string(63, 'x') + "\xC3\xA9" + std::string(1000, 'y');
  // The 64-byte limit falls on the second byte of the "é", so the whole character is left out and
  // 63 letters remain before the dots.
  EXPECT_EQ(message([&] { pathInt(withPath("id", longText), "id"); }),
            "Path parameter id is not an integer: \"" + std::string(63, 'x') + "...\"");
}

struct Settings {
  int size = 0;
  std::string name;
};
// nlohmann::json finds this function by its argument types when bodyAs() calls get<Settings>(), so
// it must stay in the namespace of Settings. size is required, because at() throws when it is
// missing, while name falls back to an empty text.
void from_json(const nlohmann::json& json, Settings& settings) {
  settings.size = json.at("size").get<int>();
  settings.name = json.value("name", "");
  if (settings.size < 0) throw std::invalid_argument("size must not be negative");
}

TEST(ParametersTest, BodiesThatCannotBeReadAreBadRequests) {
  http::Request request;
  request.body = R"({"size": 3, "name": "x"})";
  EXPECT_EQ(bodyAs<Settings>(request).size, 3);

  // Each body fails at a different step: the check for an empty body, the JSON reader, at() on the
  // missing size, get<int>() on a text, and the range check in from_json(). bodyAs() has to turn
  // the last three into BadRequestError itself.
  const char* bad[] = {"", "{not json", R"({"name": "x"})", R"({"size": "three"})", R"({"size": -1})"};
  for (const char* body : bad) {
    request.body = body;
    EXPECT_THROW(bodyAs<Settings>(request), BadRequestError) << body;
  }
  request.body = "{broken";
  try {
    jsonBody(request);
    FAIL();
  } catch (const BadRequestError& error) {
    // Compares only the prefix that jsonBody() adds, since the rest is the JSON reader's own
    // wording.
    EXPECT_TRUE(std::string(error.what()).starts_with("Invalid JSON body: ")) << error.what();
  }
}

}  // namespace
}  // namespace tavo::rest
