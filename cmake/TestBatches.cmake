# Read by the include files that qen_discover_tests writes (at ctest's start, not at configure):
# lists a test binary's GoogleTest tests and writes the ctest tests that run them in batches.
#
# qen_write_test_batches(BINARY path EMULATOR list WORKING_DIR dir OUTPUT file PREFIX prefix
#                        FILTER gtest-filter BATCH n TIMEOUT seconds ALONE names...
#                        PROPERTIES name value... ENVIRONMENT NAME=value...)
#
# Consecutive tests of one suite share a process, up to BATCH of them: a ctest test named
# "<prefix><suite>.<first>..<last>" (or "<prefix><suite>.<test>" when alone) that runs the binary
# with a --gtest_filter of their names, with TIMEOUT seconds for each of them. ALONE names
# suites ("Suite") and tests ("Suite.Test") that run one test per process whatever BATCH says
# ("*": all of them). Disabled tests are registered alone and disabled, as ctest showed them
# before.
cmake_policy(VERSION 3.20)
function(qen_write_test_batches)
    cmake_parse_arguments(ARG "" "BINARY;WORKING_DIR;OUTPUT;PREFIX;FILTER;BATCH;TIMEOUT"
                          "EMULATOR;ALONE;PROPERTIES;ENVIRONMENT" ${ARGN})
    set(arguments --gtest_list_tests)
    if(ARG_FILTER)
        list(APPEND arguments "--gtest_filter=${ARG_FILTER}")
    endif()
    # Listing runs no test: the leak checker's scan at exit would only cost time.
    set(options "$ENV{ASAN_OPTIONS}")
    set(ENV{ASAN_OPTIONS} "${options}:detect_leaks=0")
    execute_process(COMMAND ${ARG_EMULATOR} "${ARG_BINARY}" ${arguments}
                    WORKING_DIRECTORY "${ARG_WORKING_DIR}" TIMEOUT 60
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
    set(ENV{ASAN_OPTIONS} "${options}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${ARG_BINARY} failed (${status}):\n"
                            "${listing}${errors}")
    endif()
    # Names hold neither of these; the comments after them (parameter values) may, and they
    # would cut or join CMake's list items.
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "[" "(" listing "${listing}")
    string(REPLACE "]" ")" listing "${listing}")
    string(REPLACE "\\" "/" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")

    set(script "")
    set(names "")
    set(listed 0)
    set(registered 0)
    set(suite "")
    set(batch "")
    string(REPLACE ";" "]==] [==[" properties "${ARG_PROPERTIES}")

    # Writes the batch gathered so far (a list of "Suite.Test" names of one suite).
    macro(qen_flush_batch)
        list(LENGTH batch qen_size)
        if(qen_size GREATER 0)
            list(GET batch 0 qen_first)
            if(qen_size EQUAL 1)
                set(qen_name "${ARG_PREFIX}${qen_first}")
            else()
                list(GET batch -1 qen_last)
                string(REGEX REPLACE "^.*\\." "" qen_last "${qen_last}")
                set(qen_name "${ARG_PREFIX}${qen_first}..${qen_last}")
            endif()
            list(JOIN batch ":" qen_filter)
            math(EXPR qen_timeout "${ARG_TIMEOUT} * ${qen_size}")
            set(qen_command "")
            foreach(qen_word IN LISTS ARG_EMULATOR)
                string(APPEND qen_command " [==[${qen_word}]==]")
            endforeach()
            string(APPEND script
                   "add_test([==[${qen_name}]==]${qen_command} [==[${ARG_BINARY}]==] "
                   "[==[--gtest_filter=${qen_filter}]==])\n"
                   "set_tests_properties([==[${qen_name}]==] PROPERTIES WORKING_DIRECTORY "
                   "[==[${ARG_WORKING_DIR}]==] TIMEOUT ${qen_timeout}")
            if(properties)
                string(APPEND script " [==[${properties}]==]")
            endif()
            string(APPEND script ")\n")
            if(ARG_ENVIRONMENT)
                # One argument: the list stays whole.
                string(APPEND script "set_tests_properties([==[${qen_name}]==] PROPERTIES "
                                     "ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n")
            endif()
            list(APPEND names "${qen_name}")
            math(EXPR registered "${registered} + ${qen_size}")
        endif()
        set(batch "")
    endmacro()

    foreach(line IN LISTS lines)
        # The match is read before qen_flush_batch, whose own regular expressions reset
        # CMAKE_MATCH_1: read after it, a suite that followed a batch of several tests lost its
        # name and its tests were never registered.
        if(line MATCHES "^([A-Za-z_0-9/]+)\\.( |$)")
            set(next_suite "${CMAKE_MATCH_1}")
            qen_flush_batch()
            set(suite "${next_suite}")
        elseif(line MATCHES "^  ([^ ]+)")
            set(test "${CMAKE_MATCH_1}")
            math(EXPR listed "${listed} + 1")
            if(NOT suite)
                continue()  # counted and not registered: the check after the loop fails
            endif()
            set(full "${suite}.${test}")
            set(alone FALSE)
            if(suite MATCHES "(^|/)DISABLED_" OR test MATCHES "^DISABLED_")
                qen_flush_batch()
                string(APPEND script
                       "add_test([==[${ARG_PREFIX}${full}]==] [==[${ARG_BINARY}]==] "
                       "[==[--gtest_filter=${full}]==] --gtest_also_run_disabled_tests)\n"
                       "set_tests_properties([==[${ARG_PREFIX}${full}]==] PROPERTIES "
                       "DISABLED TRUE)\n")
                list(APPEND names "${ARG_PREFIX}${full}")
                math(EXPR registered "${registered} + 1")
                continue()
            endif()
            if(ARG_BATCH LESS_EQUAL 1 OR "*" IN_LIST ARG_ALONE OR suite IN_LIST ARG_ALONE OR
               full IN_LIST ARG_ALONE)
                set(alone TRUE)
            endif()
            if(alone)
                qen_flush_batch()
                list(APPEND batch "${full}")
                qen_flush_batch()
            else()
                list(APPEND batch "${full}")
                list(LENGTH batch size)
                if(size GREATER_EQUAL ARG_BATCH)
                    qen_flush_batch()
                endif()
            endif()
        endif()
    endforeach()
    qen_flush_batch()
    # Every listed test is registered once: a test left out would pass unseen.
    if(NOT listed EQUAL registered)
        message(FATAL_ERROR "${ARG_BINARY} lists ${listed} tests but ${registered} were "
                            "registered")
    endif()
    set(quoted "")
    foreach(name IN LISTS names)
        string(APPEND quoted " [==[${name}]==]")
    endforeach()
    string(APPEND script "set(qen_listed_tests${quoted})\n")
    file(WRITE "${ARG_OUTPUT}" "${script}")
endfunction()
