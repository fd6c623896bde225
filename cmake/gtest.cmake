# GoogleTest from the system's source tree, built with the same toolchain.
set(PV_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${PV_GTEST_SOURCE_DIR}/googletest/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest sources not found in ${PV_GTEST_SOURCE_DIR} (Debian: apt-get install googletest)")
endif()
set(G ${PV_GTEST_SOURCE_DIR}/googletest)
add_library(pv_gtest STATIC ${G}/src/gtest-all.cc ${G}/src/gtest_main.cc)
target_include_directories(pv_gtest SYSTEM PUBLIC ${G}/include PRIVATE ${G})
if(MSVC)
  target_compile_options(pv_gtest PRIVATE /w)
else()
  target_compile_options(pv_gtest PRIVATE -w)
endif()

include(GoogleTest)
add_library(pv_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_support.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/inno_install.cpp)
target_link_libraries(pv_test_support PUBLIC pv_gtest pv_foundation ole32 uuid shell32)

# pv_add_test(name SOURCES... LIBS... [PROPERTIES name value...])  (PROPERTIES: of every test found)
function(pv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pv_gtest ${PV_SYSTEM_LIBS})
  if(NOT MSVC)
    # gtest's main is narrow; a console program without wmain.
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PV_TEST_DIR})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()
