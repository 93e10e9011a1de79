# Every outside library, found once for all areas. Areas link the imported targets named here.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(Boost 1.81 REQUIRED)  # Asio and Beast: compiled once in server/asio (tavo_asio)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(IDN REQUIRED IMPORTED_TARGET libidn)

find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs videoio video features2d calib3d dnn)
# OpenCV's headers flood C++20 builds with enum-conversion warnings; mark them as system headers.
add_library(tavo_opencv INTERFACE)
target_include_directories(tavo_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(tavo_opencv INTERFACE ${OpenCV_LIBS})

pkg_check_modules(TESSERACT IMPORTED_TARGET tesseract)
pkg_check_modules(LEPTONICA IMPORTED_TARGET lept)
pkg_check_modules(PORTAUDIO IMPORTED_TARGET portaudio-2.0)

# ONNX Runtime is assembled by scripts/setup.sh into .deps/onnxruntime (or TAVO_DEPS_DIR).
if(DEFINED ENV{TAVO_DEPS_DIR})
  set(TAVO_DEPS_DIR $ENV{TAVO_DEPS_DIR})
else()
  set(TAVO_DEPS_DIR ${PROJECT_SOURCE_DIR}/.deps)
endif()
set(ORT_ROOT ${TAVO_DEPS_DIR}/onnxruntime)
if(EXISTS ${ORT_ROOT}/lib/libonnxruntime.so.1 AND EXISTS ${ORT_ROOT}/include/onnxruntime_cxx_api.h)
  add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
  set_target_properties(onnxruntime::onnxruntime PROPERTIES
    IMPORTED_LOCATION ${ORT_ROOT}/lib/libonnxruntime.so.1
    IMPORTED_SONAME libonnxruntime.so.1
    INTERFACE_INCLUDE_DIRECTORIES ${ORT_ROOT}/include)
  set(TAVO_HAVE_ONNXRUNTIME ON)
  set(CMAKE_BUILD_RPATH ${ORT_ROOT}/lib)
else()
  set(TAVO_HAVE_ONNXRUNTIME OFF)
  message(STATUS "ONNX Runtime not found in ${ORT_ROOT}; run scripts/setup.sh")
endif()

if(TAVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAVO_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(TAVO_BUILD_BENCH OFF)
  endif()
endif()
