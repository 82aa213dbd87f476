# Helpers shared by every library of the tree.
#
#   qm_module([NAME <target>] DEPS ... [TEST_DEPS ...])
#     The usual form, one line per folder. Makes
#       - the static library <target> (default: the folder path without slashes, e.g.
#         Platform/Core -> PlatformCore, Quillmar/App -> QuillmarApp) from every .cpp/.h in the
#         folder and one level of subfolders (tests/, fuzz/, bench/ excluded); skipped while the
#         folder has no sources;
#       - <target>Tests from tests/*.cpp except *X11Tests.cpp (unit tests, offscreen);
#       - <target>X11Tests from tests/*X11Tests.cpp, labelled x11 (each test on a desktop of its own).
#     Headers are included from the repository root: "Platform/Core/Logger.h".
#     A dependency that names a library of the tree which does not exist (yet) is skipped.
#
#   qm_library(NAME <target> [SOURCES ...] [DEPS ...])
#   qm_tests(NAME <target> [DEPS ...] [LABELS x11] [SOURCES ...])
#     The two halves of qm_module, for folders that need something else.
#
# With QM_BUILD_TESTS off no test program is made; helper programs of the tests are made only
# with it on (`if(QM_BUILD_TESTS)` or `if(TARGET <tests>)` around them).

set(QM_ROOT "${CMAKE_SOURCE_DIR}")

function(_qm_deps out)
  set(_r)
  foreach(d IN LISTS ARGN)
    if(d MATCHES "::" OR d MATCHES "^-" OR d STREQUAL "Threads::Threads")
      list(APPEND _r ${d})
    else()
      list(APPEND _r "$<TARGET_NAME_IF_EXISTS:${d}>")
    endif()
  endforeach()
  set(${out} ${_r} PARENT_SCOPE)
endfunction()

function(qm_default_name out)
  file(RELATIVE_PATH _rel "${QM_ROOT}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "" _name "${_rel}")
  set(${out} ${_name} PARENT_SCOPE)
endfunction()

function(qm_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*/*.h")
  list(FILTER _src EXCLUDE REGEX "/(tests|fuzz|bench)/")
  set(_all ${_src} ${A_SOURCES})
  set(_cpp ${_all})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    return()
  endif()
  add_library(${A_NAME} STATIC ${_all})
  target_include_directories(${A_NAME} PUBLIC "${QM_ROOT}")
  _qm_deps(_d ${A_DEPS})
  target_link_libraries(${A_NAME} PUBLIC ${_d})
  set_target_properties(${A_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

function(qm_tests)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_SOURCES OR NOT QM_BUILD_TESTS)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  _qm_deps(_d ${A_DEPS})
  target_link_libraries(${A_NAME} PRIVATE ${_d} qm_testmain GTest::gtest GTest::gmock)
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

function(qm_module)
  cmake_parse_arguments(A "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT A_NAME)
    qm_default_name(A_NAME)
  endif()
  qm_library(NAME ${A_NAME} DEPS ${A_DEPS})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  set(_x11 ${_tests})
  list(FILTER _x11 INCLUDE REGEX "X11Tests\\.cpp$")
  set(_unit ${_tests})
  list(FILTER _unit EXCLUDE REGEX "X11Tests\\.cpp$")
  qm_tests(NAME ${A_NAME}Tests SOURCES ${_unit} DEPS ${A_NAME} ${A_DEPS} ${A_TEST_DEPS})
  qm_tests(NAME ${A_NAME}X11Tests SOURCES ${_x11} DEPS ${A_NAME} ${A_DEPS} ${A_TEST_DEPS} LABELS x11)
endfunction()
