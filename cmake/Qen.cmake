# qen_discover_tests(TARGET [TEST_PREFIX prefix] [TEST_FILTER pattern] [BATCH n]
#                    [PROPERTIES name value...] [ENVIRONMENT NAME=value...])
#
# Registers the GoogleTest tests of TARGET with ctest in batches: consecutive tests of one suite
# share a process, up to BATCH of them (QEN_TEST_BATCH, 8 unless set), each ctest test running
# the binary with a --gtest_filter of their names (cmake/TestBatches.cmake). Each test still gets
# a fresh app home and device root (platform/testing/TestMain.cpp), and the output names a
# failed test as GoogleTest does. A batch's TIMEOUT is the TIMEOUT given for one test times its
# size. The suites and tests named in TARGET's QEN_TESTS_ALONE property ("Suite",
# "Suite.Test") run one test per process. The environment variable QEN_TEST_BATCH=1 at ctest's
# start registers every test alone, under its own name: `QEN_TEST_BATCH=1 ctest -R Suite.Test`
# runs one test by itself.
#
# ctest lists the tests when it reads the build folder, asking the binary (--gtest_list_tests)
# whenever the binary is newer than the list it keeps. Several ctest runs and re-configures may
# share one build folder at once, which gtest_discover_tests (CMake 3.25) does not allow: its
# include file holds `include(<itself>)` from the configure step until the generate step, and a
# ctest reading it then stops with "Maximum recursion depth of 1000 exceeded"; and its listing
# rewrites the list in place while another ctest may be reading it, which then sees part of a
# list, a list twice or a line cut short. ENVIRONMENT is set apart from PROPERTIES: a list value
# there would be cut into several properties' words. Here the include file is written by the
# generate step alone, whole, and each listing writes a file of its own that is renamed over the
# list: a reader sees one whole list.
function(qen_discover_tests target)
    cmake_parse_arguments(ARG "" "TEST_PREFIX;TEST_FILTER;BATCH" "PROPERTIES;ENVIRONMENT" ${ARGN})
    get_property(count TARGET ${target} PROPERTY QEN_TEST_LISTS)
    if(NOT count)
        set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(TARGET ${target} PROPERTY QEN_TEST_LISTS ${count})
    if(NOT ARG_BATCH)
        set(ARG_BATCH 8)
    endif()
    # One test's time-out, out of the properties: a batch's is that times its size.
    set(timeout 1500)
    set(properties "")
    set(next "")
    foreach(word IN LISTS ARG_PROPERTIES)
        if(next STREQUAL "timeout")
            set(timeout ${word})
            set(next "")
        elseif(next STREQUAL "" AND word STREQUAL "TIMEOUT")
            set(next "timeout")
        else()
            # A property's name or value: only TIMEOUT's value is taken apart.
            list(APPEND properties "${word}")
        endif()
    endforeach()
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}.list${count}")
    get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
    file(GENERATE OUTPUT "${base}.include.cmake" CONTENT "\
set(qen_binary [==[$<TARGET_FILE:${target}>]==])
if(NOT EXISTS \"\${qen_binary}\")
    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
    return()
endif()
set(qen_batch ${ARG_BATCH})
if(\"\$ENV{QEN_TEST_BATCH}\" MATCHES \"^[1-9][0-9]*$\")
    set(qen_batch \"\$ENV{QEN_TEST_BATCH}\")
endif()
set(qen_list \"${base}.batch\${qen_batch}.tests.cmake\")
set(qen_lister [==[${PROJECT_SOURCE_DIR}/cmake/TestBatches.cmake]==])
if(NOT EXISTS \"\${qen_list}\" OR NOT \"\${qen_list}\" IS_NEWER_THAN \"\${qen_binary}\" OR
   NOT \"\${qen_list}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
   NOT \"\${qen_list}\" IS_NEWER_THAN \"\${qen_lister}\")
    string(RANDOM LENGTH 16 qen_run)
    include(\"\${qen_lister}\")
    qen_write_test_batches(
        BINARY \"\${qen_binary}\"
        EMULATOR [==[${emulator}]==]
        WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
        OUTPUT \"\${qen_list}.\${qen_run}\"
        PREFIX [==[${ARG_TEST_PREFIX}]==]
        FILTER [==[${ARG_TEST_FILTER}]==]
        BATCH \"\${qen_batch}\"
        TIMEOUT ${timeout}
        ALONE [==[$<TARGET_PROPERTY:${target},QEN_TESTS_ALONE>]==]
        PROPERTIES [==[${properties}]==]
        ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
    file(RENAME \"\${qen_list}.\${qen_run}\" \"\${qen_list}\")
endif()
include(\"\${qen_list}\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}.include.cmake")
endfunction()

# qen_tests_alone(TARGET name...)
#
# The suites ("Suite") and tests ("Suite.Test") of TARGET ("*": all) that run one test per
# process: what they need of a fresh process that the set-up between tests does not give back.
# Nothing when the tests are not built.
function(qen_tests_alone target)
    if(TARGET ${target})
        set_property(TARGET ${target} APPEND PROPERTY QEN_TESTS_ALONE ${ARGN})
    endif()
endfunction()

# qen_library(NAME DIRS dir... [DEPS target...] [PRIVATE_DEPS target...] [TEST_DEPS target...])
#
# One static library from the .cpp files of the given folders (relative to the current source
# folder), and, when the folders hold *_test.cpp files, one GoogleTest binary NAME_tests whose
# tests ctest runs in batches (qen_discover_tests).
function(qen_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    if(NOT ARG_DIRS)
        set(ARG_DIRS .)
    endif()
    set(srcs)
    set(tests)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB dir_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        foreach(f IN LISTS dir_srcs)
            if(f MATCHES "_test\\.cpp$")
                list(APPEND tests ${f})
            else()
                list(APPEND srcs ${f})
            endif()
        endforeach()
    endforeach()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(QEN_TESTS AND tests)
        add_executable(${name}_tests ${tests})
        target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} platform_testing
                              GTest::gtest GTest::gmock)
        set_target_properties(${name}_tests PROPERTIES ENABLE_EXPORTS ON)
        qen_discover_tests(${name}_tests PROPERTIES TIMEOUT 120 LABELS ${name})
    endif()
endfunction()

# qen_engine_stress_tests(TARGET [FILTER pattern])
#
# Registers TARGET's tests (those matching the GoogleTest filter, all by default) twice more,
# under the script engine's options that make its collector work hard: "engine-timers." with the
# full-collection timer firing within moments of any allocation, "engine-collect." with a
# collection every few hundred slow-path allocations. Pages whose engine objects are used across
# threads, or kept alive wrongly, fail there first.
function(qen_engine_stress_tests target)
    cmake_parse_arguments(ARG "" "FILTER" "" ${ARGN})
    if(NOT ARG_FILTER)
        set(ARG_FILTER "*")
    endif()
    qen_discover_tests(${target} TEST_PREFIX "engine-timers." TEST_FILTER "${ARG_FILTER}"
                       PROPERTIES TIMEOUT 240 LABELS engine-stress
                       ENVIRONMENT JSC_percentCPUPerMBForFullTimer=1000
                                   JSC_collectionTimerMaxPercentCPU=1)
    qen_discover_tests(${target} TEST_PREFIX "engine-collect." TEST_FILTER "${ARG_FILTER}"
                       PROPERTIES TIMEOUT 240 LABELS engine-stress
                       ENVIRONMENT JSC_slowPathAllocsBetweenGCs=500)
endfunction()
