# Each test program carries its libraries' debug information again:
# hundreds of copies filled the build machine's disk. Sanitizer builds keep
# it for their reports' line numbers.
function(kit_strip_test_program target)
  if(NOT KIT_SANITIZE AND NOT KIT_TSAN)
    target_link_options(${target} PRIVATE -Wl,--strip-debug)
  endif()
endfunction()

# kit_library(name [DEPS libs...]): a static library of every .cpp in the
# current folder (sub-folders are separate targets).
function(kit_library name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX ".*_main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${K_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${K_DEPS})
  endif()
endfunction()

# kit_tests(dir libs...): one test program per *_test.cpp in tests/<dir>
# and in its subfolders one level down (a large folder's tests sit in one
# subfolder per unit; the program is named after the folder, not the
# subfolder), so a test that does not build blocks nobody else's.
function(kit_tests dir)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/*_test.cpp)
  # One main for every test program, compiled once.
  if(NOT TARGET kit_test_main)
    add_library(kit_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
    target_link_libraries(kit_test_main PRIVATE GTest::gtest)
  endif()
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(target ${dir}_${n})
    add_executable(${target} ${t} $<TARGET_OBJECTS:kit_test_main>)
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock Threads::Threads)
    # Test code is compiled for a short build, not for speed or a debugger:
    # the libraries under test keep their own optimisation, and sanitizer
    # builds keep line tables for their reports.
    if(KIT_SANITIZE OR KIT_TSAN)
      target_compile_options(${target} PRIVATE -O1 -g1)
    else()
      target_compile_options(${target} PRIVATE -O1 -g0)
    endif()
    target_compile_definitions(${target} PRIVATE
      KIT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KIT_BINARY_DIR="${PROJECT_BINARY_DIR}"
      KIT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${dir}/data")
    kit_strip_test_program(${target})
    # KIT_TEST_RESOURCE_LOCK_<dir>: tests of a folder that share an outside
    # service (rpcbind's program numbers) run one at a time.
    # KIT_TEST_TIMEOUT_<target>: a program whose tests take longer than the
    # usual five minutes at most.
    set(timeout 300)
    if(DEFINED KIT_TEST_TIMEOUT_${target})
      set(timeout ${KIT_TEST_TIMEOUT_${target}})
    endif()
    set(props TIMEOUT ${timeout})
    if(DEFINED KIT_TEST_RESOURCE_LOCK_${dir})
      list(APPEND props RESOURCE_LOCK ${KIT_TEST_RESOURCE_LOCK_${dir}})
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES ${props})
  endforeach()
endfunction()

# kit_benchmarks(dir libs...): one benchmark program per bench/<dir>/*_bench.cpp.
function(kit_benchmarks dir)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_bench.cpp)
  foreach(b ${benches})
    get_filename_component(n ${b} NAME_WE)
    add_executable(${n} ${b})
    target_link_libraries(${n} PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
    target_compile_definitions(${n} PRIVATE KIT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
