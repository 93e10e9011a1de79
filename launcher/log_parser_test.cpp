/*
 * Pins down what the parser recognises, mostly through tables of lines with the expected result.
 * The storage and keyword tables run a line through the single step and again through
 * checkForCriticalError, which proves the precedence between the steps. Where logging is part of
 * the behaviour, a capture is set up before the parser is called. The last test covers lines large
 * enough to strain the regex engine.
 */
#include "launcher/log_parser.h"

#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace tavo::launcher {
namespace {

// The expected messages repeat these inputs: the file name, both ports, the database path and the
// host.
LogParser parser() {
  return LogParser({"/opt/tavo/scenovaxServer-runner", {8080, 8443}, "/data/projects.db", "docs.tavosuite.example"});
}

// Ends with the bracketed number and the blank that the ERROR pattern requires before the level.
const std::string kPrefix = "2026-12-18 18:20:07,123 [4711] ";

TEST(LogParserTest, PortsOfTheStartLine) {
  struct Case {
    std::string line;
    std::optional<std::pair<int, int>> ports;
  };
  // The pattern takes digits and dots as the host, so "localhost" and "[::]" yield nothing, and
  // both addresses must be there. Text before or after them does no harm, and 99999 passes because
  // the port range is not checked.
  const Case cases[] = {
      {kPrefix + "INFO  [tavo.app] (main) TavoSuite 1.3.2.1 release started in 0.842s. Listening on: "
                 "http://0.0.0.0:8080 and https://0.0.0.0:8443",
       std::pair{8080, 8443}},
      {"Listening on: http://127.0.0.1:8081 and https://127.0.0.1:8444 trailing", std::pair{8081, 8444}},
      {"Listening on: http://0.0.0.0:99999 and https://0.0.0.0:8443", std::pair{99999, 8443}},
      {"Listening on: http://localhost:8080 and https://localhost:8443", std::nullopt},
      {"Listening on: http://[::]:8080 and https://[::]:8443", std::nullopt},
      {"Listening on: http://0.0.0.0:8080", std::nullopt},
      {"nothing here", std::nullopt},
  };
  auto p = parser();
  for (const auto& c : cases) EXPECT_EQ(p.extractActualPorts(c.line), c.ports) << c.line;
}

TEST(LogParserTest, OversizedPortIsLoggedAndYieldsNothing) {
  test::LogCapture log;
  // 99999999999 matches the pattern's digits but exceeds an int, so the failure comes from the
  // number parsing and is logged.
  auto line = std::string("Listening on: http://0.0.0.0:99999999999 and https://0.0.0.0:8443");
  EXPECT_EQ(parser().extractActualPorts(line), std::nullopt);
  EXPECT_TRUE(log.contains("WARN  [launcher.LogParser] (") &&
              log.contains("Could not parse listening ports from log line: " + line));
}

TEST(LogParserTest, StorageErrorsByCode) {
  struct Case {
    std::string code;
    std::string message;
  };
  // "007" is read as the number 7 and gets the same message; 4 and 11 have no message of their own
  // and show their code.
  const Case cases[] = {
      {"3", "An internal database error occurred. Please check that you have sufficient RAM and contact support."},
      {"5", "Unsupported database file format. Please contact support."},
      {"6",
       "Your database file is corrupted. Visit docs.tavosuite.example and search database to learn how to "
       "restore it."},
      {"7",
       "There is another instance of TavoSuite running. Please close it first. Look for "
       "scenovaxServer-runner."},
      {"007",
       "There is another instance of TavoSuite running. Please close it first. Look for "
       "scenovaxServer-runner."},
      {"4", "A database error occurred (code 4). Please check the log for more details."},
      {"11", "A database error occurred (code 11). Please check the log for more details."},
  };
  auto p = parser();
  for (const auto& c : cases) {
    auto line =
        kPrefix + "ERROR [tavo.db] (main) tavo::db::StorageError: disk image is malformed [3.40.1/" + c.code + "]";
    EXPECT_EQ(p.extractStorageError(line), c.message) << c.code;
    // The storage step wins over the ERROR layout of the same line.
    EXPECT_EQ(p.checkForCriticalError(line), c.message) << c.code;
  }
}

TEST(LogParserTest, StorageErrorNeedsTheTagAtTheVeryEnd) {
  auto p = parser();
  // The closing bracket is no longer the last character, so the storage step passes and the
  // general ERROR step returns everything after "(main) ".
  auto line = kPrefix + "ERROR [tavo.db] (main) tavo::db::StorageError: x [3.40.1/6] more";
  EXPECT_EQ(p.extractStorageError(line), std::nullopt);
  EXPECT_EQ(p.checkForCriticalError(line), "tavo::db::StorageError: x [3.40.1/6] more");
}

TEST(LogParserTest, OversizedStorageCodeGivesTheWholeLineWithoutCauses) {
  test::LogCapture log;
  // One "Caused by: " opens the line and one stands in the middle, so the removal has to go on
  // after its first hit.
  auto line = std::string("Caused by: tavo::db::StorageError: Caused by: boom [3.40.1/99999999999]");
  EXPECT_EQ(parser().extractStorageError(line), "Database error: tavo::db::StorageError: boom [3.40.1/99999999999]");
  EXPECT_TRUE(log.contains("SQLite StorageError found, code: 99999999999"));
  EXPECT_TRUE(log.contains("Could not parse SQLite StorageError code: 99999999999"));
}

TEST(LogParserTest, KeywordsAreCaseSensitiveAndBeatTheErrorLayout) {
  struct Case {
    std::string line;
    std::optional<std::string> message;
  };
  // The blocked-ports line names 8081 and 8444, yet the message shows 8080 and 8443 from the
  // parser's inputs. The last two lines differ from the keywords only in case.
  const Case cases[] = {
      {kPrefix + "ERROR [tavo.db] (main) tavo::db::DatabaseAccessError: attempt to write a readonly database",
       "TavoSuite is not permitted to write to the database. Please verify that you have write permissions for "
       "/data/projects.db."},
      {kPrefix + "ERROR [tavo.http] (main) One or more of the following ports are in use: 8081, 8444",
       "One or more of the ports 8080, 8443 is blocked. Please verify that no other program is currently using "
       "these ports."},
      {kPrefix + "ERROR [tavo.audio] (main) No portaudio native library found",
       "TavoSuite is missing crucial audio processing libraries. Please reinstall the application."},
      {"no PortAudio here", std::nullopt},
      {"one or more of the following ports", std::nullopt},
  };
  auto p = parser();
  for (const auto& c : cases) {
    EXPECT_EQ(p.extractErrorByKeyword(c.line), c.message) << c.line;
    if (c.message) {
      // These lines also fit the ERROR layout, so equality here shows that the keyword step comes
      // first.
      EXPECT_EQ(p.checkForCriticalError(c.line), c.message) << c.line;
    }
  }
}

TEST(LogParserTest, ErrorLinesOfTheServerLayout) {
  struct Case {
    std::string line;
    std::optional<std::string> message;
  };
  // An empty message is still a result. In the line with two layouts the later one counts. The
  // colour code separates the bracket from " ERROR", and the blank breaks the category, so neither
  // of those lines matches.
  const Case cases[] = {
      {kPrefix + "ERROR [tavo.core] (main) Something failed", "Something failed"},
      {kPrefix + "ERROR [tavo.core] (main) ", ""},
      {kPrefix + "ERROR [tavo.core] (main) a [1] ERROR [b] (c) last part", "last part"},
      {kPrefix + "WARN  [tavo.core] (main) not an error", std::nullopt},
      {"2026-12-18 18:20:07,123 [4711]\x1b[31m ERROR [tavo.core] (main) coloured", std::nullopt},
      {kPrefix + "ERROR [tavo core] (main) blank in category", std::nullopt},
      {"", std::nullopt},
  };
  auto p = parser();
  for (const auto& c : cases) EXPECT_EQ(p.extractAnyError(c.line), c.message) << c.line;
}

TEST(LogParserTest, OrdinaryLineYieldsNothingAndLogsNothing) {
  test::LogCapture log;
  auto p = parser();
  std::string line = kPrefix + "INFO  [tavo.core] (main) Active project 1 loaded";
  EXPECT_EQ(p.checkForCriticalError(line), std::nullopt);
  EXPECT_EQ(p.extractActualPorts(line), std::nullopt);
  // The whole captured log must be empty: a warning for each ordinary line would flood the
  // launcher's log.
  EXPECT_EQ(log.text(), "");
}

TEST(LogParserTest, HugeLinesDoNotBreakTheParser) {
  auto p = parser();
  std::string line = kPrefix + "ERROR [tavo.core] (main) " + std::string(1024 * 1024, 'x');
  EXPECT_EQ(p.checkForCriticalError(line)->size(), 1024u * 1024u);
  // Holds the class name and ends in "]", so it gets past the cheap tests and reaches the pattern.
  // Each "[" is a possible start of the tag, but no digits follow; whether the engine finds no
  // match or gives up, the result is nullopt.
  std::string storage = "tavo::db::StorageError " + std::string(300 * 1024, '[') + "]";
  EXPECT_EQ(p.extractStorageError(storage), std::nullopt);
}

}  // namespace
}  // namespace tavo::launcher
