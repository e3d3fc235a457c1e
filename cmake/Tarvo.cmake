# Helpers shared by every folder's CMakeLists.txt.

# tarvo_library(NAME DIR [QT] LIBS ...): one library from every .cpp in DIR (not recursive).
function(tarvo_library name)
  cmake_parse_arguments(A "QT" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    # A folder with no code yet still gives a target others can link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# tarvo_test(FOLDER LIBS ...): tests/FOLDER/*.cpp become test_FOLDER, discovered by ctest.
function(tarvo_test folder)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${folder} ${_src})
  target_link_libraries(test_${folder} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test sources are template-heavy: light optimisation and no debug info halve the build (a 2-core CI machine
  # compiles them for minutes); the code under test keeps the build type's flags.
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(test_${folder} PRIVATE -O1 -g0)
  endif()
  target_precompile_headers(test_${folder} PRIVATE <gtest/gtest.h> <string> <vector> <map> <memory> <functional>)
  target_compile_definitions(test_${folder} PRIVATE
    TARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARVO_PYTHON="${TARVO_PYTHON}")
  if(TARVO_ASAN)
    target_sources(test_${folder} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/LsanSuppressions.cpp)
  endif()
  # The help pages beside the test programs, where the program would find them.
  if(TARGET tarvo_docs)
    add_dependencies(test_${folder} tarvo_docs)
  endif()
  gtest_discover_tests(test_${folder} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

