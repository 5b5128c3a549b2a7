# One static library per folder of src/, its sources found by glob so that adding a file
# needs no edit here. Usage: digin_layer(NAME [DEPS lib...])
function(digin_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(digin_${name} STATIC ${sources})
  target_include_directories(digin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(digin_${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest executable per folder of tests/, on the test kit (tests/support). Usage:
# digin_tests(NAME DEPS lib...)
function(digin_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} digin_testkit GTest::gtest GTest::gtest_main
                                             GTest::gmock)
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "DIGIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
