# Shared target helpers: one library per source folder, one test program per
# test folder. Sources are globbed so that adding a file needs no edit here.

set(ARB_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Werror)

if(ARB_SANITIZE)
  set(ARB_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  add_compile_options(${ARB_SAN_FLAGS})
  add_link_options(${ARB_SAN_FLAGS})
endif()

function(arb_warnings target)
  target_compile_options(${target} PRIVATE ${ARB_WARNINGS})
endfunction()

# arb_library(NAME DEPS dep...) builds the folder's *.cpp into NAME.
function(arb_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(APPEND srcs ${ARG_SOURCES})
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  if(srcs STREQUAL "")
    # A folder whose sources have not arrived yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  arb_warnings(${name})
endfunction()

# arb_test(NAME DEPS dep...) builds the folder's *.cpp into one GoogleTest
# program with the shared QApplication main and registers its cases with CTest.
function(arb_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;ENV" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(APPEND srcs ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/test_main.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Widgets GTest::gmock GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
      ARB_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures"
      ARB_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests")
  arb_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
endfunction()
