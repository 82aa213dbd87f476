# Helpers shared by every library of the tree.
#
#   qm_library(NAME <target> [SOURCES ...] [DEPS ...])
#     A static library from every .cpp/.h in the folder (tests/ excluded) plus SOURCES,
#     with the folder's parent on the include path so headers are included as
#     "<Folder>/<Header>.h" (e.g. "Platform/Core/Logger.h", "QuillmarKit/PasteItem.h").
#
#   qm_tests(NAME <target> [DEPS ...] [LABELS x11] [SOURCES ...])
#     A GoogleTest program from tests/*.cpp, registered with CTest. Tests labelled x11 run
#     inside scripts/with-desktop; the others run with QT_QPA_PLATFORM=offscreen.

set(QM_ROOT "${CMAKE_SOURCE_DIR}")
set(QM_TEST_ENV_SCRIPT "${QM_ROOT}/scripts/test-env")

function(qm_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*/*.h")
  list(FILTER _src EXCLUDE REGEX "/tests/|/fuzz/|/bench/")
  add_library(${A_NAME} STATIC ${_src} ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC "${QM_ROOT}")
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  set_target_properties(${A_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

function(qm_tests)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT A_SOURCES)
    set(A_SOURCES ${_src})
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} qm_testmain GTest::gtest GTest::gmock)
  target_compile_definitions(${A_NAME} PRIVATE QM_SOURCE_DIR="${QM_ROOT}" QM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if("x11" IN_LIST A_LABELS)
    # Each x11 test runs on a desktop of its own (bus, X server, window manager), so tests
    # that own the clipboard or grab keys never see each other.
    set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${QM_ROOT}/scripts/with-desktop")
    set(_env "QT_QPA_PLATFORM=xcb")
    set(_labels ${A_LABELS})
  else()
    set(_env "QT_QPA_PLATFORM=offscreen")
    set(_labels unit ${A_LABELS})
  endif()
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${_labels}" TIMEOUT 300 ENVIRONMENT "${_env}")
endfunction()
