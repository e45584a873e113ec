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

# vrupdate_folder_library(<name> [RECURSE] [EXCLUDE paths...] [DEPS libs...])
# Builds every .cpp of the calling folder (with RECURSE, of its subfolders
# too) into one static library, but those that EXCLUDE names: a file, or a
# subfolder with everything below it, by its path from the folder.
function(vrupdate_folder_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "EXCLUDE;DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    set(excluded ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    list(FILTER sources EXCLUDE REGEX "^${excluded}(/.*)?$")
  endforeach()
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

# vrupdate_add_resources(<program> TYPE NAME FILE [TYPE NAME FILE ...])
# Links each FILE into <program> as the resource NAME of type TYPE, found at
# run time with platform::FindResource(TYPE, NAME). The generated sources go
# straight into the program (not into a library), so their registrations are
# always linked in.
set(VRUPDATE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resource.cmake)
function(vrupdate_add_resources target)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR remainder "${count} % 3")
  if(count EQUAL 0 OR NOT remainder EQUAL 0)
    message(FATAL_ERROR "vrupdate_add_resources(${target}): expected TYPE NAME FILE triples")
  endif()
  while(args)
    list(POP_FRONT args type name input)
    get_filename_component(input ${input} ABSOLUTE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}_${type}_${name}.cpp)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DTYPE=${type} -DNAME=${name}
              -P ${VRUPDATE_EMBED_SCRIPT}
      DEPENDS ${input} ${VRUPDATE_EMBED_SCRIPT}
      COMMENT "Linking resource ${type} ${name} into ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
  endwhile()
endfunction()
