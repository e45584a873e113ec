# Shared build helpers: one static library per source folder, warnings as
# errors in our own code.

set(VRUPDATE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wimplicit-fallthrough -Werror)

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

# vrupdate_embed_resources(<target> <NAME> <file> [<NAME> <file> ...])
# Builds an object library that carries the bytes of each file and registers
# them under NAME in the program's resource table (platform/embedded_resources.h)
# when the program starts. Linking <target> into a program is all it takes: an
# object library's objects always reach the program, so the registration runs.
set(VRUPDATE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resource.cmake)
function(vrupdate_embed_resources target)
  set(args ${ARGN})
  set(sources)
  while(args)
    list(POP_FRONT args name file)
    if(NOT file)
      message(FATAL_ERROR "vrupdate_embed_resources: resource ${name} has no file")
    endif()
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${id}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DNAME=${name}
              -P ${VRUPDATE_EMBED_SCRIPT}
      DEPENDS ${file} ${VRUPDATE_EMBED_SCRIPT}
      COMMENT "Embedding ${file} as resource ${name}"
      VERBATIM)
    list(APPEND sources ${out})
  endwhile()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC vr_platform)
endfunction()
