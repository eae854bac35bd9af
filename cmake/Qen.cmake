# qen_discover_tests(TARGET [TEST_PREFIX prefix] [TEST_FILTER pattern] [PROPERTIES name value...]
#                    [ENVIRONMENT NAME=value...])
#
# Registers the GoogleTest tests of TARGET with ctest, one ctest test per test. ctest lists them
# when it reads the build folder, asking the binary (--gtest_list_tests) whenever the binary is
# newer than the list it keeps. Several ctest runs and re-configures may share one build folder
# at once, which gtest_discover_tests (CMake 3.25) does not allow: its include file holds
# `include(<itself>)` from the configure step until the generate step, and a ctest reading it
# then stops with "Maximum recursion depth of 1000 exceeded"; and its listing rewrites the list in
# place while another ctest may be reading it, which then sees part of a list, a list twice or a
# line cut short. ENVIRONMENT is set apart from PROPERTIES: a list value there would be cut into
# several properties' words. Here the include file is written by the generate step alone, whole, and each
# listing writes a file of its own that is renamed over the list: a reader sees one whole list.
function(qen_discover_tests target)
    cmake_parse_arguments(ARG "" "TEST_PREFIX;TEST_FILTER" "PROPERTIES;ENVIRONMENT" ${ARGN})
    get_property(count TARGET ${target} PROPERTY QEN_TEST_LISTS)
    if(NOT count)
        set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(TARGET ${target} PROPERTY QEN_TEST_LISTS ${count})
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}.list${count}")
    get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
    file(GENERATE OUTPUT "${base}.include.cmake" CONTENT "\
set(qen_binary [==[$<TARGET_FILE:${target}>]==])
set(qen_list [==[${base}.tests.cmake]==])
if(NOT EXISTS \"\${qen_binary}\")
    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
    return()
endif()
if(NOT EXISTS \"\${qen_list}\" OR NOT \"\${qen_list}\" IS_NEWER_THAN \"\${qen_binary}\" OR
   NOT \"\${qen_list}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    string(RANDOM LENGTH 16 qen_run)
    include([==[${_GOOGLETEST_DISCOVER_TESTS_SCRIPT}]==])
    gtest_discover_tests_impl(
        TEST_EXECUTABLE \"\${qen_binary}\"
        TEST_EXECUTOR [==[${emulator}]==]
        TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
        TEST_EXTRA_ARGS [==[]==]
        TEST_PROPERTIES [==[${ARG_PROPERTIES}]==]
        TEST_PREFIX [==[${ARG_TEST_PREFIX}]==]
        TEST_SUFFIX [==[]==]
        TEST_FILTER [==[${ARG_TEST_FILTER}]==]
        NO_PRETTY_TYPES FALSE
        NO_PRETTY_VALUES FALSE
        TEST_LIST ${target}_TESTS
        CTEST_FILE \"\${qen_list}.\${qen_run}\"
        TEST_DISCOVERY_TIMEOUT 60
        TEST_XML_OUTPUT_DIR [==[]==])
    file(RENAME \"\${qen_list}.\${qen_run}\" \"\${qen_list}\")
endif()
include(\"\${qen_list}\")
set(qen_environment [==[${ARG_ENVIRONMENT}]==])
if(qen_environment)
    foreach(qen_test IN LISTS ${target}_TESTS)
        set_tests_properties(\"\${qen_test}\" PROPERTIES ENVIRONMENT \"\${qen_environment}\")
    endforeach()
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}.include.cmake")
endfunction()

# qen_library(NAME DIRS dir... [DEPS target...] [PRIVATE_DEPS target...] [TEST_DEPS target...])
#
# One static library from the .cpp files of the given folders (relative to the current source
# folder), and, when the folders hold *_test.cpp files, one GoogleTest binary NAME_tests whose
# tests ctest runs one process each.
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
