# Writes OUTPUT, a C++ source that holds every migration script of MIGRATION_DIR ("V<version>__<description>.sql")
# as text, so the server never reads its schema from the working folder at run time.
file(GLOB scripts "${MIGRATION_DIR}/V*__*.sql")
list(SORT scripts COMPARE NATURAL)
set(entries "")
foreach(script ${scripts})
  get_filename_component(name ${script} NAME)
  if(NOT name MATCHES "^V([0-9]+)__([A-Za-z0-9_]+)\\.sql$")
    message(FATAL_ERROR "Migration file name not of the form V<version>__<description>.sql: ${name}")
  endif()
  set(version ${CMAKE_MATCH_1})
  set(description ${CMAKE_MATCH_2})
  file(READ ${script} text)
  if(text MATCHES "\\)tavo_sql\"")
    message(FATAL_ERROR "${name} holds the raw-string delimiter )tavo_sql\"")
  endif()
  string(APPEND entries "    {${version}, \"${description}\", R\"tavo_sql(${text})tavo_sql\"},\n")
endforeach()
set(content "// Generated from server/db/migration by embed_migrations.cmake; edit the .sql files instead.
#include \"db/migration_runner.h\"

namespace tavo::db {

const std::vector<Migration>& shippedMigrations() {
  static const std::vector<Migration> migrations = {
${entries}  };
  return migrations;
}

}  // namespace tavo::db
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
  file(WRITE "${OUTPUT}" "${content}")
endif()
