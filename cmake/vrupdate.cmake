# Shared build helpers: one static library per source folder, warnings as
# errors in our own code.

set(VRUPDATE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wimplicit-fallthrough -Werror)
# g++ 12 reports false overlaps inside std::string at -O3 (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VRUPDATE_WARNINGS -Wno-restrict)
endif()

function(vrupdate_warnings target)
  target_compile_options(${target} PRIVATE ${VRUPDATE_WARNINGS})
endfunction()

# vrupdate_folder_library(<name> [DEPS libs...])
# Builds every .cpp of the calling folder into one static library.
function(vrupdate_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vrupdate_warnings(${name})
endfunction()

# vrupdate_test_suite(<name> [DEPS libs...])
# Builds every .cpp of the calling test folder into one GoogleTest program.
function(vrupdate_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vr_testsupport GTest::gtest GTest::gmock)
  vrupdate_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VRUPDATE_SOURCE_DIR=${CMAKE_SOURCE_DIR};VRUPDATE_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
