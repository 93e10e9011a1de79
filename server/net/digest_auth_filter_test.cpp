#include "net/digest_auth_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>

#include "net/auth_challenge.h"
#include "net/basic_auth_hook.h"
#include "net/http_client.h"
#include "net/loopback_test_server.h"

namespace tavo::net {
namespace {

using test_support::httpResponse;
using test_support::LoopbackTestServer;
using test_support::ReceivedRequest;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Answers with a fixed client nonce, so published examples can be checked to the digit.
class FixedCnonceFilter : public DigestAuthFilter {
 public:
  FixedCnonceFilter(std::string username, std::string password, std::string cnonce)
      : DigestAuthFilter(std::move(username), std::move(password)), cnonce_(std::move(cnonce)) {}
  std::string generateCnonce() override { return cnonce_; }

 private:
  std::string cnonce_;
};

HttpResponse challenge(int status, std::string wwwAuthenticate) {
  HttpResponse response;
  response.status = status;
  if (!wwwAuthenticate.empty()) response.headers.add("WWW-Authenticate", std::move(wwwAuthenticate));
  return response;
}

std::optional<std::string> authorizationFor(DigestAuthFilter& filter, std::string uri, std::string method = "GET") {
  HttpRequest request{std::move(method), std::move(uri), {}, {}};
  static_cast<HttpRequestHook&>(filter).filter(request);
  return request.headers.get("Authorization");
}

void receive(DigestAuthFilter& filter, const HttpResponse& response, std::string uri = "http://cam/image3") {
  static_cast<HttpResponseHook&>(filter).filter(HttpRequest{"GET", std::move(uri), {}, {}}, response);
}

std::map<std::string, std::string> fieldsOf(const std::string& authorization) {
  auto parsed = parseAuthChallenges(authorization);
  EXPECT_TRUE(parsed && parsed->size() == 1) << authorization;
  return parsed && !parsed->empty() ? parsed->front().params : std::map<std::string, std::string>{};
}

TEST(DigestAuthFilterTest, ANewFilterAddsNothing) {
  DigestAuthFilter filter("user", "pass");
  HttpRequest request{"GET", "http://cam/image3", {}, {}};
  static_cast<HttpRequestHook&>(filter).filter(request);
  EXPECT_TRUE(request.headers.entries().empty());
}

TEST(DigestAuthFilterTest, AnswersAChallengeWithTheFieldsInOrder) {
  DigestAuthFilter filter("user", "pass");
  receive(filter, challenge(401, R"(Digest realm="cam", nonce="abc", qop="auth")"));
  auto authorization = authorizationFor(filter, "http://cam/image3");
  ASSERT_TRUE(authorization);
  EXPECT_THAT(*authorization, MatchesRegex("Digest username=\"user\", realm=\"cam\", nonce=\"abc\", "
                                           "uri=\"/image3\", qop=auth, nc=00000001, "
                                           "cnonce=\"[A-Za-z0-9+/]{22}==\", response=\"[0-9a-f]{32}\""));
}

TEST(DigestAuthFilterTest, MatchesThePublishedExamples) {
  struct Case {
    const char* name;
    const char* challenge;
    const char* username;
    const char* password;
    const char* cnonce;
    const char* response;
    const char* algorithm;  // nullptr: no algorithm field
  };
  const char* rfc7616 = R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, )"
                        R"(nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", )"
                        R"(opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS",)"
                        R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=MD5, )"
                        R"(nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", )"
                        R"(opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")";
  for (const auto& c : {
           Case{"RFC 2617",
                R"(Digest realm="testrealm@host.com", qop="auth,auth-int", )"
                R"(nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41")",
                "Mufasa", "Circle Of Life", "0a4f113b", "6629fae49393a05397450978507c4ef1", nullptr},
           Case{"RFC 7616, SHA-256 offered first", rfc7616, "Mufasa", "Circle of Life",
                "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
                "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", "SHA-256"},
       }) {
    FixedCnonceFilter filter(c.username, c.password, c.cnonce);
    receive(filter, challenge(401, c.challenge));
    auto authorization = authorizationFor(filter, "http://h/dir/index.html");
    ASSERT_TRUE(authorization) << c.name;
    auto fields = fieldsOf(*authorization);
    EXPECT_EQ(fields["response"], c.response) << c.name;
    EXPECT_EQ(fields["qop"], "auth") << c.name;
    if (c.algorithm) {
      EXPECT_THAT(*authorization, ::testing::EndsWith(std::string(", algorithm=") + c.algorithm)) << c.name;
    } else {
      EXPECT_FALSE(fields.contains("algorithm")) << c.name;
    }
    EXPECT_THAT(*authorization, HasSubstr(", response=\"" + std::string(c.response) + "\", opaque=\"")) << c.name;
  }
}

TEST(DigestAuthFilterTest, EveryRequestGetsAFreshClientNonceForTheSameNonce) {
  DigestAuthFilter filter("user", "pass");
  receive(filter, challenge(401, R"(Digest realm="cam", nonce="abc", qop="auth")"));
  auto first = fieldsOf(*authorizationFor(filter, "http://cam/a"));
  auto second = fieldsOf(*authorizationFor(filter, "http://cam/a"));
  EXPECT_EQ(first["nonce"], second["nonce"]);
  EXPECT_EQ(first["nc"], "00000001");
  EXPECT_EQ(second["nc"], "00000001");
  EXPECT_NE(first["cnonce"], second["cnonce"]);
  EXPECT_NE(first["response"], second["response"]);
}

TEST(DigestAuthFilterTest, TheDigestUriIsTheDecodedPathAlone) {
  DigestAuthFilter filter("user", "pass");
  receive(filter, challenge(401, R"(Digest realm="cam", nonce="abc", qop="auth")"));
  struct Case {
    const char* uri;
    const char* digestUri;
  };
  for (auto [uri, digestUri] :
       {Case{"http://cam/cgi-bin/mjpeg?resolution=1280&framerate=25", "/cgi-bin/mjpeg"}, Case{"http://cam", "/"},
        Case{"http://cam/a%20b", "/a b"}, Case{"http://u:p@cam:81/x#frag", "/x"}}) {
    EXPECT_EQ(fieldsOf(*authorizationFor(filter, uri))["uri"], digestUri) << uri;
  }
}

TEST(DigestAuthFilterTest, ReadsChallengesAsTheHeaderGrammarHasThem) {
  struct Case {
    const char* header;
    std::optional<std::vector<AuthChallenge>> challenges;
  };
  using Params = std::map<std::string, std::string>;
  for (const auto& c : std::vector<Case>{
           {R"(Digest realm="cam",nonce="abc",qop="auth")",
            std::vector<AuthChallenge>{{"Digest", Params{{"realm", "cam"}, {"nonce", "abc"}, {"qop", "auth"}}}}},
           {R"(Digest Realm = "a, b", NONCE=ab/c==, qop="auth-int, auth")",
            std::vector<AuthChallenge>{
                {"Digest", Params{{"realm", "a, b"}, {"nonce", "ab/c=="}, {"qop", "auth-int, auth"}}}}},
           {R"(Digest realm="say \"hi\"\\")",
            std::vector<AuthChallenge>{{"Digest", Params{{"realm", "say \"hi\"\\"}}}}},
           {R"(Basic realm="x", Digest realm="y", nonce="n")",
            std::vector<AuthChallenge>{{"Basic", Params{{"realm", "x"}}},
                                       {"Digest", Params{{"realm", "y"}, {"nonce", "n"}}}}},
           {R"(Negotiate abc==, Digest realm=y)",
            std::vector<AuthChallenge>{{"Negotiate", {}}, {"Digest", Params{{"realm", "y"}}}}},
           {"Digest", std::vector<AuthChallenge>{{"Digest", {}}}},
           {R"(Digest realm="unterminated)", std::nullopt},
           {R"(Digest realm=)", std::vector<AuthChallenge>{{"Digest", {}}}},  // a token68 blob, no parameter
           {R"(Digest realm="a", nonce=)", std::nullopt},
           {R"(Digest realm="a" junk="b")", std::nullopt},
       }) {
    EXPECT_EQ(parseAuthChallenges(c.header), c.challenges) << c.header;
  }
}

TEST(DigestAuthFilterTest, ChoosesAuthFromTheQopListOrAnswersWithoutQop) {
  DigestAuthFilter filter("user", "pass");
  receive(filter, challenge(401, R"(Digest realm="cam",nonce="abc",qop="auth-int,auth")"));
  EXPECT_EQ(fieldsOf(*authorizationFor(filter, "http://cam/x"))["qop"], "auth");

  FixedCnonceFilter legacy("Mufasa", "Circle Of Life", "unused");
  legacy.parseDigestChallenge(R"(Digest realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")");
  auto authorization = legacy.generateDigestHeader("/dir/index.html", "GET");
  auto ha1 = DigestAuthFilter::hash("MD5", "Mufasa:testrealm@host.com:Circle Of Life");
  auto ha2 = DigestAuthFilter::hash("MD5", "GET:/dir/index.html");
  EXPECT_EQ(authorization,
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", response=\"" +
                DigestAuthFilter::hash("MD5", ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:" + ha2) + "\"");
}

TEST(DigestAuthFilterTest, SessionAlgorithmsHashTheNoncesIntoTheSecret) {
  for (std::string algorithm : {"MD5-sess", "SHA-256-sess"}) {
    FixedCnonceFilter filter("user", "pass", "Y25vbmNlY25vbmNlY25vbg==");
    filter.parseDigestChallenge("Digest realm=\"cam\", nonce=\"n1\", qop=auth, algorithm=" + algorithm);
    auto fields = fieldsOf(filter.generateDigestHeader("/x", "GET"));
    auto base = algorithm.substr(0, algorithm.size() - 5);
    auto h = [&](const std::string& text) { return DigestAuthFilter::hash(base, text); };
    auto ha1 = h(h("user:cam:pass") + ":n1:Y25vbmNlY25vbmNlY25vbg==");
    EXPECT_EQ(fields["response"], h(ha1 + ":n1:00000001:Y25vbmNlY25vbmNlY25vbg==:auth:" + h("GET:/x"))) << algorithm;
    EXPECT_EQ(fields["algorithm"], algorithm);
  }
}

TEST(DigestAuthFilterTest, AnUnanswerableChallengeFailsOnceAndMakesRoomForTheNext) {
  struct Case {
    const char* challenge;
    const char* cause;
  };
  for (auto [header, cause] :
       {Case{R"(Digest realm="cam", nonce="n1", qop="auth", algorithm=SHA-1000)", "Unknown digest algorithm SHA-1000"},
        Case{R"(Digest realm="cam", nonce="n1", qop="auth-int")", "no supported qop"}}) {
    DigestAuthFilter filter("user", "pass");
    receive(filter, challenge(401, header));
    try {
      authorizationFor(filter, "http://cam/x");
      ADD_FAILURE() << header;
    } catch (const DigestAuthException& error) {
      EXPECT_STREQ(error.what(), "Failed to generate digest header");
      EXPECT_THAT(error.cause(), HasSubstr(cause));
    }
    EXPECT_FALSE(authorizationFor(filter, "http://cam/x")) << "the next request draws a fresh challenge";
    receive(filter, challenge(401, R"(Digest realm="cam", nonce="n2", qop="auth")"));
    EXPECT_EQ(fieldsOf(*authorizationFor(filter, "http://cam/x"))["nonce"], "n2");
  }
}

TEST(DigestAuthFilterTest, ALaterChallengeUpdatesTheNamesItCarries) {
  DigestAuthFilter filter("user", "pass");
  receive(filter, challenge(401, R"(Digest realm="cam", nonce="n1", qop="auth", opaque="op1")"));
  receive(filter, challenge(401, R"(Digest realm="cam", nonce="n2", qop="auth")"));
  auto fields = fieldsOf(*authorizationFor(filter, "http://cam/x"));
  EXPECT_EQ(fields["nonce"], "n2");
  EXPECT_EQ(fields["opaque"], "op1");
}

TEST(DigestAuthFilterTest, OtherAnswersLeaveTheFilterAsItWas) {
  DigestAuthFilter filter("user", "pass");
  for (const auto& response : {challenge(401, R"(Basic realm="cam")"), challenge(401, "Digest"),
                               challenge(401, R"(Digest realm="unterminated)"), challenge(401, ""),
                               challenge(200, R"(Digest realm="cam", nonce="n")"), challenge(500, "")}) {
    receive(filter, response);
  }
  EXPECT_TRUE(filter.challengeParams().empty());
  EXPECT_FALSE(filter.referer());
  EXPECT_FALSE(authorizationFor(filter, "http://cam/x"));
}

TEST(DigestAuthFilterTest, AForbiddenAnswerTeachesAReferer) {
  struct Case {
    const char* uri;
    const char* referer;
  };
  for (auto [uri, referer] :
       {Case{"http://h/x", "http://h/index.html"}, Case{"http://h:8080/x?y=1", "http://h:8080/index.html"},
        Case{"https://admin:pw@h/x", "https://h/index.html"},
        Case{"http://[::1]:81/x", "http://[::1]:81/index.html"}}) {
    DigestAuthFilter filter("user", "pass");
    receive(filter, challenge(403, ""), uri);
    EXPECT_EQ(filter.referer(), referer) << uri;
    HttpRequest next{"GET", "http://h/other", {}, {}};
    static_cast<HttpRequestHook&>(filter).filter(next);
    EXPECT_EQ(next.headers.get("Referer"), referer) << uri;
    EXPECT_FALSE(next.headers.contains("Authorization"));

    receive(filter, challenge(403, ""), "not a uri");
    EXPECT_EQ(filter.referer(), referer) << "an unreadable URI keeps the referer";
  }
}

TEST(DigestAuthFilterTest, QuotedValuesCannotBeEndedEarly) {
  DigestAuthFilter filter("a\"b\\", "pass");
  filter.parseDigestChallenge(R"(Digest realm="cam", nonce="n", qop=auth)");
  auto authorization = filter.generateDigestHeader("/x", "GET");
  EXPECT_THAT(authorization, StartsWith(R"(Digest username="a\"b\\", realm="cam")"));
  EXPECT_EQ(fieldsOf(authorization)["username"], "a\"b\\");
}

TEST(DigestAuthFilterTest, HashesByTheChallengesAlgorithmNames) {
  struct Case {
    const char* algorithm;
    const char* digest;
  };
  for (auto [algorithm, digest] :
       {Case{"MD5", "900150983cd24fb0d6963f7d28e17f72"}, Case{"md5", "900150983cd24fb0d6963f7d28e17f72"},
        Case{"SHA-256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Case{"sha-256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Case{"SHA-512-256", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"}}) {
    EXPECT_EQ(DigestAuthFilter::hash(algorithm, "abc"), digest) << algorithm;
  }
  EXPECT_THROW(DigestAuthFilter::hash("MD5-sess", "abc"), std::invalid_argument);
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(DigestAuthFilter::bytesToHex(bytes), "000fa0ff");
}

TEST(DigestAuthFilterTest, LogsRequestsAtDebugWithoutSecrets) {
  std::ostringstream log;
  core::LogSettings settings;
  settings.file.clear();
  settings.console = false;
  settings.level = spdlog::level::debug;
  core::configureLogging(settings);
  core::setExtraLogSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log));

  DigestAuthFilter filter("user", "pass");
  HttpResponse response = challenge(401, R"(Digest realm="cam", nonce="n", qop="auth")");
  response.headers.add("Set-Cookie", "session=cookiesecret");
  receive(filter, response, "http://admin:urlsecret@cam/x");
  authorizationFor(filter, "http://admin:urlsecret@cam/x");

  core::setExtraLogSink(nullptr);
  settings.console = true;
  settings.level = spdlog::level::info;
  core::configureLogging(settings);
  EXPECT_THAT(log.str(), HasSubstr("DEBUG [tavo.net.digest]"));
  EXPECT_THAT(log.str(), HasSubstr("REQUEST: http://cam/x"));
  EXPECT_THAT(log.str(), HasSubstr("RESPONSE: 401 headers: {WWW-Authenticate=[Digest realm=\"cam\""));
  EXPECT_THAT(log.str(), HasSubstr("Set-Cookie=[<redacted>]"));
  EXPECT_THAT(log.str(), Not(HasSubstr("secret")));
}

// A camera that wants Digest: it challenges every request without a valid answer and checks the answer with
// its own copy of the password, rotating its nonce on request.
class DigestCamera {
 public:
  DigestCamera()
      : server_([this](const ReceivedRequest& request, LoopbackTestServer::Connection& connection) {
          connection.write(answer(request));
        }) {}

  std::string url(const std::string& target) const { return server_.url(target); }
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }
  void rotateNonce() {
    std::lock_guard lock(mutex_);
    nonce_ += "x";
  }

 private:
  std::string answer(const ReceivedRequest& request) {
    std::lock_guard lock(mutex_);
    auto authorization = request.headers.get("Authorization").value_or("");
    auto parsed = parseAuthChallenges(authorization);
    if (parsed && parsed->size() == 1 && parsed->front().scheme == "Digest") {
      auto& fields = parsed->front().params;
      auto h = [](const std::string& text) { return DigestAuthFilter::hash("MD5", text); };
      auto expected = h(h("admin:camera:s3cret") + ":" + nonce_ + ":" + fields["nc"] + ":" + fields["cnonce"] +
                        ":auth:" + h(request.method + ":" + fields["uri"]));
      if (fields["nonce"] == nonce_ && fields["response"] == expected && fields["opaque"] == "op") {
        return httpResponse(200, {{"Content-Type", "image/jpeg"}}, "JPEG");
      }
    }
    return httpResponse(401, {{"WWW-Authenticate", "Digest realm=\"camera\",qop=\"auth,auth-int\",nonce=\"" + nonce_ +
                                                       "\",opaque=\"op\""}});
  }

  std::mutex mutex_;
  std::string nonce_ = "n1";
  LoopbackTestServer server_;
};

TEST(DigestAuthFilterTest, AuthenticatesAgainstACameraThroughTheHttpClient) {
  DigestCamera camera;
  HttpClient client;
  auto digest = std::make_shared<DigestAuthFilter>("admin", "s3cret");
  client.addRequestHook(std::make_shared<BasicAuthHook>("admin", "s3cret"));
  client.addRequestHook(digest);
  client.addResponseHook(digest);

  auto uri = camera.url("/cgi-bin/snapshot?size=2");
  EXPECT_EQ(client.send(HttpRequest{"GET", uri, {}, {}}).status, 401) << "the filter never resends by itself";
  EXPECT_EQ(client.send(HttpRequest{"GET", uri, {}, {}}).status, 200);
  EXPECT_EQ(client.send(HttpRequest{"GET", uri, {}, {}}).status, 200);
  camera.rotateNonce();
  EXPECT_EQ(client.send(HttpRequest{"GET", uri, {}, {}}).status, 401);
  std::string body;
  auto head = client.stream(HttpRequest{"GET", uri, {}, {}}, {.onHead = {}, .onBody = [&](std::string_view piece) {
                                                                body += piece;
                                                                return true;
                                                              }});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(body, "JPEG");

  auto requests = camera.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].headers.get("Authorization"), "Basic YWRtaW46czNjcmV0");
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_THAT(*requests[i].headers.get("Authorization"), StartsWith("Digest ")) << i;
    EXPECT_EQ(requests[i].headers.values("Authorization").size(), 1u) << "the Basic value is replaced";
  }
}

}  // namespace
}  // namespace tavo::net
