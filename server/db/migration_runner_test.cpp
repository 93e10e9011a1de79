#include "db/migration_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "db/storage_error.h"
#include "db/test_support.h"

namespace tavo::db {
namespace {

using testing::TempFolder;

struct Column {
  std::string name;
  std::string type;
  bool notNull;
  // The SQL text of the default, not its value: TRUE and 200 appear as strings. Absent when the
  // column declares none, written {} in the expected lists.
  std::optional<std::string> defaultValue;
  bool primaryKey = false;
  bool operator==(const Column&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Column& column) {
  return out << column.name << " " << column.type << (column.notNull ? " NOT NULL" : "")
             << (column.defaultValue ? " DEFAULT " + *column.defaultValue : "") << (column.primaryKey ? " PK" : "");
}

std::vector<Column> columnsOf(Connection& connection, const std::string& table) {
  std::vector<Column> columns;
  auto info = connection.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  info.bind(1, table);
  while (info.step()) {
    // pk is the column's 1-based place in the primary key and 0 outside it, hence the comparison
    // with 0.
    columns.push_back({info.get<std::string>(0), info.get<std::string>(1), info.get<bool>(2),
                       info.get<std::optional<std::string>>(3), info.get<int>(4) > 0});
  }
  return columns;
}

// Joins the stored CREATE statements for substring searches and before-and-after comparison.
// Automatic indexes have no SQL text and are left out; row contents do not appear at all.
std::string schemaText(Connection& connection) {
  std::string text;
  auto rows = connection.prepare("SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL");
  while (rows.step()) text += rows.get<std::string>(0) + "\n";
  return text;
}

bool tableExists(Connection& connection, const std::string& name) {
  return connection.queryValue<int>("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?", name) == 1;
}

// Member order matters: the folder is built before the connection opens a file in it and destroyed
// after the connection. googletest makes a new fixture for each test, so no test sees another's
// database.
class MigrationRunnerTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  Connection connection_ = Connection::open(folder_ / "database.db");
  MigrationRunner runner_;
};

TEST_F(MigrationRunnerTest, EmptyDatabaseReachesTheFinalSchema) {
  auto report = runner_.migrate(connection_);
  // The fields are version before, version after, baselined and scripts applied: a new file starts
  // at 0 and runs all 18 scripts, script 1 included, so nothing is baselined.
  EXPECT_EQ(report, (MigrationReport{0, 18, false, 18}));
  EXPECT_EQ(MigrationRunner::currentVersion(connection_), 18);

  const std::string varchar = "VARCHAR(255)";
  std::map<std::string, std::vector<Column>> expected = {
      {"project",
       {{"id", "BIGINT", true, {}, true},
        {"name", varchar, true, {}},
        {"created", "TIMESTAMP", true, {}},
        {"updated", "TIMESTAMP", true, {}},
        {"switchertype", varchar, false, {}},
        {"switcherprops", "JSON", false, {}},
        {"autocut_style", "TINYINT", true, "1"},
        {"autocut_pres", "BOOLEAN", true, "TRUE"},
        {"autocut_pip", "BOOLEAN", true, "TRUE"},
        {"autocut_spkr", "BOOLEAN", true, "TRUE"},
        {"autocut_aud", "BOOLEAN", true, "TRUE"},
        {"autocut_keep_pres", "BOOLEAN", true, "FALSE"},
        {"autocut_keep_spkr", "BOOLEAN", true, "FALSE"},
        {"autocut_stage", "BOOLEAN", true, "TRUE"},
        {"autocut_preset_delay", "BIGINT", true, "200"},
        {"autocut_locked_time", "DOUBLE PRECISION", true, "0"},
        {"autocut_stage_policy", "TINYINT", true, "0"},
        {"autocut_disable_on_manual_cut", "BOOLEAN", true, "FALSE"},
        {"autocut_wait_for_head_tracking_readiness", "BOOLEAN", true, "TRUE"}}},
      {"device",
       {{"id", "BIGINT", true, {}, true},
        {"name", varchar, true, {}},
        {"created", "TIMESTAMP", true, {}},
        {"updated", "TIMESTAMP", true, {}},
        {"project_id", "BIGINT", true, {}},
        {"switcherinput", varchar, false, {}},
        {"components", "JSON", false, {}}}},
      {"preset",
       {{"id", "BIGINT", true, {}, true},
        {"name", varchar, true, {}},
        {"created", "TIMESTAMP", true, {}},
        {"updated", "TIMESTAMP", true, {}},
        {"commands", "JSON", true, {}},
        {"project_id", "BIGINT", true, {}},
        {"preview", "BLOB", true, {}},
        {"meta", "JSON", false, {}}}},
      {"face_ids", {{"id", "BIGINT", true, {}, true}, {"name", varchar, true, {}}, {"temporary", "BOOLEAN", true, {}}}},
      {"face_embeddings", {{"face_id", "BIGINT", true, {}}, {"data", "BLOB", true, {}}}},
      {"face_images", {{"face_id", "BIGINT", true, {}}, {"data", "BLOB", true, {}}}},
  };
  for (const auto& [table, columns] : expected) {
    EXPECT_EQ(columnsOf(connection_, table), columns) << table;
    EXPECT_EQ(connection_.queryValue<int>("SELECT count(*) FROM " + table), 0) << table;
  }

  auto schema = schemaText(connection_);
  // Constraint names do not follow a table rename: pk_camera and FK_CAMERA_ON_PROJECT are still
  // expected although the table is now device. The search covers the text of the whole schema, so
  // it does not tie a constraint to its table.
  for (const char* constraint : {"CONSTRAINT pk_project PRIMARY KEY", "CONSTRAINT pk_camera PRIMARY KEY",
                                 "CONSTRAINT pk_preset PRIMARY KEY", "CONSTRAINT pk_face_ids PRIMARY KEY",
                                 "CONSTRAINT FK_CAMERA_ON_PROJECT FOREIGN KEY (project_id) REFERENCES project",
                                 "CONSTRAINT FK_PRESET_ON_PROJECT FOREIGN KEY (project_id) REFERENCES project",
                                 "CONSTRAINT fk_face_embeddings_on_face FOREIGN KEY (face_id) REFERENCES face_ids",
                                 "CONSTRAINT fk_face_images_on_face FOREIGN KEY (face_id) REFERENCES face_ids",
                                 "CREATE INDEX idx_face_embeddings_on_face_id ON face_embeddings (face_id)"}) {
    EXPECT_NE(schema.find(constraint), std::string::npos) << constraint;
  }
  EXPECT_EQ(connection_.queryValue<int>("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND "
                                        "tbl_name = 'face_images'"),
            0);

  std::map<std::string, std::pair<int, int>> sequences = {
      {"face_ids_seq", {1, 50}}, {"preset_seq", {1, 50}}, {"project_seq", {1, 50}}, {"device_seq", {10, 50}}};
  for (const auto& [sequence, value] : sequences) {
    auto row = connection_.prepare("SELECT next_val, increment_by FROM " + sequence);
    ASSERT_TRUE(row.step()) << sequence;
    EXPECT_EQ(std::make_pair(row.get<int>(0), row.get<int>(1)), value) << sequence;
  }
  EXPECT_FALSE(tableExists(connection_, "camera_seq"));
  EXPECT_FALSE(tableExists(connection_, "camera"));
  // The marks by which another program's file is told apart: our scripts set none of them.
  EXPECT_EQ(
      connection_.queryValue<int>("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name LIKE 'sqlite%'"),
      0);
  EXPECT_EQ(connection_.queryValue<int>("PRAGMA application_id"), 0);
  EXPECT_EQ(connection_.queryValue<int>("PRAGMA user_version"), 0);

  // A second run finds nothing pending: both versions are 18 and no script is applied, as at a
  // start on an up-to-date database.
  EXPECT_EQ(runner_.migrate(connection_), (MigrationReport{18, 18, false, 0}));
}

// Rows go in at two stages: one at version 8 with the number 4 as switcherinput, two at version 9,
// one with the text '2' and one with none. All three must arrive in device with their ids, names
// and project.
TEST_F(MigrationRunnerTest, SwitcherInputBecomesTextAndSourceComponentsGoAtTheRenameToDevice) {
  runner_.migrate(connection_, 8);
  connection_.executeScript(
      "INSERT INTO project (id, name, created, updated) VALUES (1, 'p', '2024-01-01 10:00:00', '2024-01-01 10:00:00');"
      "INSERT INTO camera (id, name, created, updated, project_id, sourcecomponents, switcherinput)"
      " VALUES (3, 'number', '2024-01-01 10:00:00', '2024-01-02 11:00:00', 1, '{\"a\":1}', 4);");
  runner_.migrate(connection_, 9);
  connection_.execute(
      "INSERT INTO camera (id, name, created, updated, project_id, sourcecomponents, switcherinput)"
      " VALUES (4, 'text', '2024-01-01 10:00:00', '2024-01-02 11:00:00', 1, '{\"b\":2}', '2')");
  connection_.execute(
      "INSERT INTO camera (id, name, created, updated, project_id) VALUES (5, 'none', '2024-01-01 10:00:00', "
      "'2024-01-02 11:00:00', 1)");

  EXPECT_EQ(runner_.migrate(connection_).versionAfter, 18);

  // typeof gives the storage class of the value itself, so a 4 still kept as an integer would
  // show. ORDER BY fixes the order of the checks below: ids 3, 4 and 5.
  auto rows = connection_.prepare(
      "SELECT id, name, created, updated, project_id, switcherinput, typeof(switcherinput), components"
      " FROM device ORDER BY id");
  std::vector<std::tuple<int, std::string, std::optional<std::string>, std::string, bool>> read;
  while (rows.step()) {
    EXPECT_EQ(rows.get<std::string>(2), "2024-01-01 10:00:00");
    EXPECT_EQ(rows.get<int>(4), 1);
    // NULL also for ids 3 and 4, whose camera rows had JSON in sourcecomponents: the old contents
    // are dropped and not carried into components.
    EXPECT_TRUE(rows.isNull(7));
    read.emplace_back(rows.get<int>(0), rows.get<std::string>(1), rows.get<std::optional<std::string>>(5),
                      rows.get<std::string>(6), rows.isNull(7));
  }
  EXPECT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], std::make_tuple(3, std::string("number"), std::optional<std::string>("4"), "text", true));
  EXPECT_EQ(read[1], std::make_tuple(4, std::string("text"), std::optional<std::string>("2"), "text", true));
  EXPECT_EQ(read[2], std::make_tuple(5, std::string("none"), std::optional<std::string>(), "null", true));
  EXPECT_FALSE(tableExists(connection_, "camera_seq"));
}

TEST_F(MigrationRunnerTest, ExistingProjectsLoseTheSwitcherAddressAndGetTheCuttingDefaults) {
  runner_.migrate(connection_, 7);
  connection_.execute(
      "INSERT INTO project (id, name, created, updated, switcherip, switchertype)"
      " VALUES (1, 'p', '2024-01-01', '2024-01-01', '10.0.0.9', 'ATEM')");
  runner_.migrate(connection_);

  EXPECT_EQ(columnsOf(connection_, "project")[4].name, "switchertype");
  // The insert named none of the autocut columns, so their values come from the scripts. The
  // numbers used below are places in this list, counted from 0.
  auto row = connection_.prepare(
      "SELECT switchertype, switcherprops, autocut_style, autocut_pres, autocut_pip, autocut_spkr, autocut_aud,"
      " autocut_keep_pres, autocut_keep_spkr, autocut_stage, autocut_preset_delay, autocut_locked_time,"
      " autocut_stage_policy, autocut_disable_on_manual_cut, autocut_wait_for_head_tracking_readiness FROM project");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.get<std::string>(0), "ATEM");
  EXPECT_TRUE(row.isNull(1));
  EXPECT_EQ(row.get<int>(2), 1);
  // Places 3 to 6 are autocut_pres, autocut_pip, autocut_spkr and autocut_aud, 9 is autocut_stage
  // and 14 the wait for head tracking; the false ones are the two autocut_keep flags and
  // autocut_disable_on_manual_cut.
  for (int flag : {3, 4, 5, 6, 9, 14}) EXPECT_TRUE(row.get<bool>(flag)) << flag;
  for (int flag : {7, 8, 13}) EXPECT_FALSE(row.get<bool>(flag)) << flag;
  EXPECT_EQ(row.get<int>(10), 200);
  EXPECT_EQ(row.get<double>(11), 0.0);
  EXPECT_EQ(row.get<int>(12), 0);
}

// Running script 1 and then dropping the history gives a file as from before the history existed:
// the first script's tables, with rows, and no record of it.
TEST_F(MigrationRunnerTest, FaceTablesWithoutHistoryAreTakenAsTheBaseline) {
  runner_.migrate(connection_, 1);
  connection_.executeScript(
      "DROP TABLE schema_history;"
      "INSERT INTO face_ids (id, name, temporary) VALUES (7, 'Ada', FALSE);"
      "INSERT INTO face_embeddings (face_id, data) VALUES (7, x'0102');");

  auto report = runner_.migrate(connection_);
  // Before is 0 because there is no history table. Script 1 is recorded but not run, so 17 of the
  // 18 scripts are applied.
  EXPECT_EQ(report, (MigrationReport{0, 18, true, 17}));
  EXPECT_EQ(connection_.queryValue<std::string>("SELECT kind FROM schema_history WHERE version = 1"), "BASELINE");
  EXPECT_EQ(connection_.queryValue<std::string>("SELECT name FROM face_ids WHERE id = 7"), "Ada");
  EXPECT_EQ(connection_.queryValue<Bytes>("SELECT data FROM face_embeddings"), (Bytes{1, 2}));
  // The check compares recorded scripts with the shipped ones, so the row written for the baseline
  // must satisfy it too.
  EXPECT_NO_THROW(runner_.check(connection_));
}

// Another program's file whose tables are named as our first script's, with columns of its own.
constexpr const char* kAlbumsWithOurTableNames =
    "CREATE TABLE face_ids (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE face_ids_seq (next_val);"
    "CREATE TABLE face_embeddings (face_id, data BLOB); CREATE TABLE face_images (face_id, data BLOB);"
    "CREATE TABLE albums (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO albums (title) VALUES ('Holidays');";

// Our history, recorded or still empty in an otherwise empty file, or every table of the first script and none of
// a later one make a file ours; any other file with a schema object or a program's mark is another program's, or
// one of ours that lost its history, and no script may write into it.
TEST(MigrationRunnerBaselineTest, OnlyOurHistoryOrTheFirstScriptsTablesMakeAFileOurs) {
  const std::string firstScript = withoutComments(shippedMigrations().front().sql);
  std::string everyScript;
  for (const auto& migration : shippedMigrations()) everyScript += withoutComments(migration.sql);
  std::string shouted = firstScript;
  // Table and column names are case-insensitive in SQLite, so FACE_IDS must be recognised as
  // face_ids. The parameter is unsigned char because std::toupper is undefined for negative values
  // other than EOF.
  std::ranges::transform(shouted, shouted.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string ourHistory =
      "CREATE TABLE schema_history (version INTEGER NOT NULL PRIMARY KEY, description TEXT NOT NULL, kind TEXT NOT "
      "NULL, checksum TEXT NOT NULL, applied_at TEXT NOT NULL, duration_ms INTEGER NOT NULL);";
  const std::string notOurs = "The database is not this server's database: it holds ";
  // One file and the verdict on it. The defaults fit the common outcomes: another program's
  // database when refused, and when accepted a baseline at version 1 followed by 17 scripts. The
  // code is not read for an accepted file, nor the report for a refused one.
  struct Case {
    const char* name;
    std::string schema;
    std::string refusal;  // empty: taken as ours
    int code = StorageError::kNotADatabase;
    MigrationReport report{0, 18, true, 17};
  };
  // Refusal texts list what the file holds, then what rules it out: missing tables, missing
  // columns, a history without records or a program's marks. An additional table or column does no
  // harm once the first script's are complete. An empty history is accepted only when alone, and
  // then script 1 runs as well, giving 18. After ANALYZE the file still holds sqlite_stat1
  // although t is dropped, so it does not count as new.
  const Case cases[] = {
      {"the first tables", firstScript, ""},
      {"the first tables and one of its own", firstScript + "CREATE TABLE notes (text TEXT);", ""},
      {"the first tables written in capitals", shouted, ""},
      {"the first tables with a column more", firstScript + "ALTER TABLE face_ids ADD COLUMN note TEXT;", ""},
      {"our empty history alone, a first start cut short", ourHistory, "", 0, {0, 18, false, 18}},
      {"a table of its own",
       "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes VALUES (1, 'x');",
       notOurs + "the table notes but not the server's face_embeddings, face_ids, face_ids_seq, face_images"},
      {"three of the first tables",
       "CREATE TABLE face_ids (id BIGINT); CREATE TABLE face_images (face_id BIGINT, data BLOB);"
       "CREATE TABLE face_embeddings (face_id BIGINT, data BLOB);",
       notOurs + "the tables face_embeddings, face_ids, face_images but not the server's face_ids_seq"},
      {"the first tables' names with columns of its own", kAlbumsWithOurTableNames,
       notOurs + "the tables albums, face_embeddings, face_ids, face_ids_seq, face_images but not with the server's "
                 "columns: face_ids without temporary; face_ids_seq without increment_by"},
      {"a view and a table", "CREATE TABLE face_ids (id BIGINT); CREATE VIEW names AS SELECT 1;",
       notOurs + "the table face_ids and the view names but not the server's face_embeddings, face_ids_seq, "
                 "face_images"},
      {"only a view", "CREATE VIEW names AS SELECT 'Ada';",
       notOurs + "the view names but not the server's face_embeddings, face_ids, face_ids_seq, face_images"},
      {"our empty history beside a table of its own",
       ourHistory + "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');",
       notOurs + "the tables notes, schema_history, with no migration recorded in its schema_history"},
      {"a history of its own that lacks our columns",
       "CREATE TABLE schema_history (version INTEGER); CREATE TABLE notes (text TEXT);",
       notOurs + "the tables notes, schema_history, and its schema_history lacks the server's columns applied_at, "
                 "checksum, description, duration_ms, kind"},
      {"a history of its own with rows",
       "CREATE TABLE schema_history (id INTEGER PRIMARY KEY, migration TEXT, applied TEXT);"
       "INSERT INTO schema_history (migration) VALUES ('0001_init');",
       notOurs + "the table schema_history, and its schema_history lacks the server's columns applied_at, checksum, "
                 "description, duration_ms, kind, version"},
      {"no table but another program's marks", "PRAGMA application_id = 1234; PRAGMA user_version = 7;",
       notOurs + "no table or view but carries another program's marks (application_id 1234, user_version 7)"},
      {"only the engine's statistics", "CREATE TABLE t (x); CREATE INDEX i ON t (x); ANALYZE; DROP TABLE t;",
       notOurs + "the table sqlite_stat1 but not the server's face_embeddings, face_ids, face_ids_seq, face_images"},
      {"a table of its own and a mark", "CREATE TABLE notes (text TEXT); PRAGMA user_version = 3;",
       notOurs + "the table notes but not the server's face_embeddings, face_ids, face_ids_seq, face_images, and "
                 "carries another program's marks (user_version 3)"},
      {"every script's tables without history", everyScript,
       "The database has lost its migration history: it holds the tables device, device_seq, preset, preset_seq, "
       "project, project_seq of later migrations than the first but no schema_history, so which migrations it has "
       "run cannot be told",
       StorageError::kCorrupt},
  };
  // One runner serves all cases: it works out the scripts' tables once and keeps them, and no
  // verdict may depend on the file judged before.
  MigrationRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto connection = Connection::open(folder / "database.db");
    connection.executeScript(c.schema);
    auto before = schemaText(connection);
    if (c.refusal.empty()) {
      EXPECT_EQ(runner.migrate(connection), c.report);
      EXPECT_EQ(connection.queryValue<std::string>("SELECT kind FROM schema_history WHERE version = 1"),
                c.report.baselined ? "BASELINE" : "SQL");
      continue;
    }
    // Both entry points must refuse with the same code and text, so a caller that goes straight to
    // migrate gets the same answer as one that checks first.
    const std::function<void()> attempts[] = {[&] { runner.check(connection); }, [&] { runner.migrate(connection); }};
    for (const auto& attempt : attempts) {
      try {
        attempt();
        // Records the failure and goes on; FAIL would return from the test and skip the remaining
        // cases.
        ADD_FAILURE() << "took a database that is not ours";
      } catch (const StorageError& error) {
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.refusal);
      }
    }
    // Neither attempt may have added a history table or run a script statement that changes the
    // schema.
    EXPECT_EQ(schemaText(connection), before);
  }
}

TEST_F(MigrationRunnerTest, ReferencedProjectCannotBeDeleted) {
  runner_.migrate(connection_);
  connection_.executeScript(
      "PRAGMA foreign_keys = ON;"
      "INSERT INTO project (id, name, created, updated) VALUES (1, 'p', '2024-01-01', '2024-01-01');"
      "INSERT INTO device (id, name, created, updated, project_id) VALUES (10, 'd', '2024-01-01', '2024-01-01', 1);");
  try {
    connection_.execute("DELETE FROM project WHERE id = 1");
    FAIL() << "deleted a referenced project";
  } catch (const StorageError& error) {
    EXPECT_TRUE(error.isConstraintViolation());
  }
  EXPECT_EQ(connection_.queryValue<int>("SELECT count(*) FROM project"), 1);
}

TEST_F(MigrationRunnerTest, RefusesNewerSchemaAndEditedScripts) {
  runner_.migrate(connection_);
  // A recorded checksum that differs from the shipped script's is how an edit to an already
  // applied script shows; changing the record has the same effect as changing the script.
  connection_.execute("UPDATE schema_history SET checksum = 'edited' WHERE version = 3");
  try {
    runner_.check(connection_);
    FAIL() << "accepted an edited script";
  } catch (const StorageError& error) {
    EXPECT_NE(error.message().find("V3__preset_metadata"), std::string::npos) << error.message();
    EXPECT_EQ(error.code(), StorageError::kOther);
  }
  // Puts back the right checksum so that the next refusal can come only from version 19. Index 2
  // is version 3.
  connection_.execute("UPDATE schema_history SET checksum = ? WHERE version = 3",
                      migrationChecksum(shippedMigrations()[2].sql));
  connection_.execute(
      "INSERT INTO schema_history (version, description, kind, checksum, applied_at, duration_ms)"
      " VALUES (19, 'from_the_future', 'SQL', '0', '2030-01-01', 0)");
  try {
    runner_.migrate(connection_);
    FAIL() << "accepted a newer schema";
  } catch (const StorageError& error) {
    EXPECT_NE(error.message().find("version 19, newer"), std::string::npos) << error.message();
  }
}

TEST(MigrationRunnerOwnScriptsTest, FailingScriptLeavesEarlierVersionsAndNothingOfItself) {
  TempFolder folder;
  auto connection = Connection::open(folder / "database.db");
  // The semicolon inside the first comment must not end a statement, and an indented comment must
  // be recognised as well. Script 3 fails at its second statement, after its CREATE TABLE has
  // succeeded.
  MigrationRunner runner({{1, "first", "// a comment; with a semicolon\nCREATE TABLE a (x INT);"},
                          {2, "second", "CREATE TABLE b (x INT);\n  // indented comment\nINSERT INTO b VALUES (1);"},
                          {3, "broken", "CREATE TABLE c (x INT);\nINSERT INTO missing VALUES (1);"}});
  try {
    runner.migrate(connection);
    FAIL() << "the broken script passed";
  } catch (const StorageError& error) {
    EXPECT_NE(error.message().find("Migration V3__broken failed: no such table: missing"), std::string::npos)
        << error.message();
  }
  EXPECT_EQ(MigrationRunner::currentVersion(connection), 2);
  EXPECT_TRUE(tableExists(connection, "b"));
  // Table c was created before the INSERT failed, so its absence shows that the transaction took
  // the whole script back; b stays, being committed together with version 2.
  EXPECT_FALSE(tableExists(connection, "c"));
}

TEST(MigrationRunnerOwnScriptsTest, ScriptLeavingDanglingReferencesIsRolledBack) {
  TempFolder folder;
  auto connection = Connection::open(folder / "database.db");
  // Script 2 is valid SQL; it fails only because 42 names no parent row.
  MigrationRunner runner({{1, "tables",
                           "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                           "CREATE TABLE child (parent_id INTEGER REFERENCES parent (id));"},
                          {2, "dangling", "INSERT INTO child VALUES (42);"}});
  EXPECT_THROW(runner.migrate(connection), StorageError);
  EXPECT_EQ(MigrationRunner::currentVersion(connection), 1);
  EXPECT_EQ(connection.queryValue<int>("SELECT count(*) FROM child"), 0);
}

// The constructor throws before any database is involved. 2 before 1 breaks the order, and 0 is
// not allowed since it stands for a database without history.
TEST(MigrationRunnerOwnScriptsTest, VersionsMustAscend) {
  EXPECT_THROW(MigrationRunner({{2, "b", ""}, {1, "a", ""}}), std::invalid_argument);
  EXPECT_THROW(MigrationRunner({{0, "zero", ""}}), std::invalid_argument);
}

// The runner accepts gaps between versions, but the shipped list must have none: version equals
// index plus 1, on which lookups such as shippedMigrations()[2] for version 3 rely.
TEST(ShippedMigrationsTest, AreNumberedOneToEighteenAsTheirFilesAre) {
  const auto& migrations = shippedMigrations();
  ASSERT_EQ(migrations.size(), 18u);
  for (std::size_t i = 0; i < migrations.size(); ++i) EXPECT_EQ(migrations[i].version, int(i + 1));
  EXPECT_EQ(migrations[0].description, "baseline_migration");
  // The 21 characters include the newline, so this also shows that the line ends without a
  // carriage return and that comments are kept in the compiled-in text.
  EXPECT_EQ(migrations[0].sql.substr(0, 21), "// Initial migration\n");
  EXPECT_EQ(migrations[9].description, "refactor_camera_to_device");
}

}  // namespace
}  // namespace tavo::db
