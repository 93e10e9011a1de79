# tavo_area(NAME [DEPS targets...] [PRIVATE_DEPS targets...] [TEST_DEPS targets...] [TEST_LABELS labels...]
#           [TEST_ENVIRONMENT VAR=value...] [UNITY_ALONE files...])
#
# Declares the static library tavo_NAME from every *.cpp in the calling folder that is not a test, and, when
# tests are on, the test program tavo_NAME_test from its *_test.cpp files. Headers are included by their path
# below server/ ("core/config.h").
#
# DEPS are what the area's headers include: their users get them too. PRIVATE_DEPS are what only its .cpp files
# (and its tests) use: still linked into every program, but their include folders and definitions stay out of
# the users' compile lines. An area without .cpp files (headers or tests only) gives its PRIVATE_DEPS to its
# tests alone.
#
# With TAVO_UNITY the library and the test program are unity builds: their files are compiled
# TAVO_UNITY_BATCH_SIZE at a time, so the GoogleTest, JSON and standard-library code they all instantiate is
# generated once per batch instead of once per file. Tests that start a server program, and the UNITY_ALONE files
# (the heaviest units, or names that clash with another file's), are compiled on their own. A new clash may hide
# until the batches shift: -DTAVO_UNITY_BATCH_SIZE=0 (one unit per target) shows them all at once.
# Debug builds only by default, like the shared header: an optimised build inlines across the files of a batch and
# may warn where the files alone do not.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(tavo_unity_default ON)
else()
  set(tavo_unity_default OFF)
endif()
option(TAVO_UNITY "Compile the libraries and test programs as unity builds (off: one unit per file)"
  ${tavo_unity_default})
set(TAVO_UNITY_BATCH_SIZE 4 CACHE STRING "Files per unit in a unity build")
# A test that starts the server is already among the heaviest units; batching it would only make it heavier.
set(TAVO_UNITY_ALONE_REGEX "#include \"(testing/server_process|startup/testing/server_stack)\\.h\"")

function(tavo_area name)
  cmake_parse_arguments(AREA "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_LABELS;TEST_ENVIRONMENT;UNITY_ALONE" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources ${all_sources})
  set(tests ${all_sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")

  set(target tavo_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/server ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${AREA_DEPS} PRIVATE ${AREA_PRIVATE_DEPS})
    tavo_use_pch(${target} library)
    if(TAVO_UNITY)
      tavo_unity(${target} "${sources}" "${AREA_UNITY_ALONE}")
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/server ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${AREA_DEPS})
  endif()

  if(TAVO_BUILD_TESTS AND tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} ${AREA_PRIVATE_DEPS} ${AREA_TEST_DEPS} GTest::gmock GTest::gtest_main)
    tavo_use_pch(${target}_test test)
    if(TAVO_UNITY)
      tavo_unity_tests(${target}_test "${tests}" "${AREA_UNITY_ALONE}")
    endif()
    set(labels unit)
    if(AREA_TEST_LABELS)
      set(labels ${AREA_TEST_LABELS})
    endif()
    set(properties LABELS "${labels}" TIMEOUT 120)
    if(AREA_TEST_ENVIRONMENT)
      list(APPEND properties ENVIRONMENT "${AREA_TEST_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${target}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  endif()
endfunction()

function(tavo_unity target files alone)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${TAVO_UNITY_BATCH_SIZE})
  foreach(path IN LISTS files)
    get_filename_component(file ${path} NAME)
    file(STRINGS ${path} starts_server LIMIT_COUNT 1 REGEX "${TAVO_UNITY_ALONE_REGEX}")
    if(starts_server OR file IN_LIST alone)
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# A test program's batches: each file goes to the batch with the fewest bytes so far, longest files first, and
# there are as many batches as the batch size asks, more when the files hold over TAVO_TEST_UNITY_BATCH_BYTES per
# batch. Test files differ tenfold in length and a unit's cost follows its length (about 4 s plus 1 s per 3 KB),
# so batches filled in name order put two long files in one unit beside a unit of short ones.
set(TAVO_TEST_UNITY_BATCH_BYTES 32000 CACHE STRING "Bytes of test sources per unit in a unity build, at most")
function(tavo_unity_tests target files alone)
  tavo_unity(${target} "${files}" "${alone}")
  set(weighed "")
  set(total 0)
  foreach(path IN LISTS files)
    get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      file(SIZE ${path} bytes)
      string(LENGTH "${bytes}" digits)
      string(SUBSTRING "0000000000${bytes}" ${digits} 10 padded)
      list(APPEND weighed "${padded}|${bytes}|${path}")
      math(EXPR total "${total} + ${bytes}")
    endif()
  endforeach()
  list(LENGTH weighed count)
  if(count EQUAL 0)
    return()
  endif()
  set(size ${TAVO_UNITY_BATCH_SIZE})
  if(size LESS_EQUAL 0 OR size GREATER count)
    set(size ${count})
  endif()
  math(EXPR groups "(${count} + ${size} - 1) / ${size}")
  if(TAVO_UNITY_BATCH_SIZE GREATER 0 AND TAVO_TEST_UNITY_BATCH_BYTES GREATER 0)
    math(EXPR by_bytes "(${total} + ${TAVO_TEST_UNITY_BATCH_BYTES} - 1) / ${TAVO_TEST_UNITY_BATCH_BYTES}")
    if(by_bytes GREATER groups)
      set(groups ${by_bytes})
    endif()
    if(groups GREATER count)
      set(groups ${count})
    endif()
  endif()
  math(EXPR last "${groups} - 1")
  foreach(group RANGE ${last})
    set(bytes_${group} 0)
    set(files_${group} 0)
  endforeach()
  list(SORT weighed ORDER DESCENDING)
  foreach(entry IN LISTS weighed)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 1 bytes)
    list(GET parts 2 path)
    set(best "")
    foreach(group RANGE ${last})
      if(files_${group} LESS size AND (best STREQUAL "" OR bytes_${group} LESS bytes_${best}))
        set(best ${group})
      endif()
    endforeach()
    math(EXPR bytes_${best} "${bytes_${best}} + ${bytes}")
    math(EXPR files_${best} "${files_${best}} + 1")
    set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "batch_${best}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# The generated ONNX models (testing/models) for a test or benchmark program: built before it, their folder
# passed as TAVO_TEST_MODELS_DIR ("<dir>/assets/multipose_float32.onnx", "<dir>/variants/...").
set(TAVO_TEST_MODELS_DIR ${PROJECT_BINARY_DIR}/testing/models)
add_custom_command(
  OUTPUT ${TAVO_TEST_MODELS_DIR}/.generated
  # Debian's python3-onnx belongs to the system interpreter; another python3 on PATH may lack it.
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/testing/models/generate_test_models.py ${TAVO_TEST_MODELS_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${TAVO_TEST_MODELS_DIR}/.generated
  DEPENDS ${PROJECT_SOURCE_DIR}/testing/models/generate_test_models.py
  COMMENT "Generating the test ONNX models"
  VERBATIM)
add_custom_target(tavo_test_models DEPENDS ${TAVO_TEST_MODELS_DIR}/.generated)
function(tavo_use_test_models target)
  if(TARGET ${target})
    add_dependencies(${target} tavo_test_models)
    target_compile_definitions(${target} PRIVATE TAVO_TEST_MODELS_DIR="${TAVO_TEST_MODELS_DIR}")
  endif()
endfunction()

# A test program that runs against the stand-in DeckLink bridge (testing/fake_decklink_bridge): built after
# its three builds, their folder passed as TAVO_FAKE_DECKLINK_BRIDGE_DIR.
function(tavo_use_fake_decklink_bridge target)
  if(TARGET ${target})
    add_dependencies(${target} fake_decklink_bridge_full fake_decklink_bridge_no_list fake_decklink_bridge_no_limit)
    target_compile_definitions(${target} PRIVATE
      TAVO_FAKE_DECKLINK_BRIDGE_DIR="${PROJECT_BINARY_DIR}/testing/decklink_bridge")
  endif()
endfunction()
