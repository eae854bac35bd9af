# Precompiled headers for the sanitizer build (QEN_PCH): the standard library headers nearly every
# source includes, and for the tests also the test framework, parsed once for the whole build
# instead of once per compilation. Three holders, one for each set of compile flags a
# precompiled header must match: the libraries' (-fPIC, the fuzzer's coverage), the fuzz
# targets' (-fPIE, coverage) and the tests' (-fPIE, unoptimised, no coverage). Every static
# library, fuzz target and test binary reuses its holder's header; the few programs' own sources
# go without. The plain build compiles each source with its own includes alone, so a missing
# include still shows there.

set(qen_pch_standard
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
    <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map>
    <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map>
    <utility> <vector>)
# The project's own headers stay out: the header records their files' times, so that a checkout
# that only touched them would make every compilation that reuses it miss the compiler cache.
set(qen_pch_tests_extra <gtest/gtest.h> <gmock/gmock.h>)

# A precompiled header is made with or without threads (-pthread), and the units that reuse it
# must say the same: some libraries' compile flags (glib's) ask for them, so all do.
if(QEN_PCH)
    add_compile_options(-pthread)
endif()

# The compiler cache uses a precompiled header only when told to trust the times of its inputs
# and the macros it was made with; without that every compilation that reuses it would miss.
if(QEN_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# qen_pch_holders(): the holder targets, object libraries of one empty source each.
function(qen_pch_holders)
    set(source ${CMAKE_BINARY_DIR}/qen_pch_holder.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers' holder: no code.\n")
    add_library(qen_pch_libraries OBJECT ${source})
    target_precompile_headers(qen_pch_libraries PRIVATE ${qen_pch_standard})

    # Programs are compiled position-independent (-fPIE), not as shared code (-fPIC).
    if(QEN_FUZZ)
        add_library(qen_pch_fuzz OBJECT ${source})
        set_target_properties(qen_pch_fuzz PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(qen_pch_fuzz PRIVATE -fPIE)
        target_precompile_headers(qen_pch_fuzz PRIVATE ${qen_pch_standard})
    endif()
    if(QEN_TESTS)
        add_library(qen_pch_tests OBJECT ${source})
        set_target_properties(qen_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(qen_pch_tests PRIVATE -fPIE)
        target_link_libraries(qen_pch_tests PRIVATE GTest::gtest GTest::gmock)
        target_precompile_headers(qen_pch_tests PRIVATE ${qen_pch_standard} ${qen_pch_tests_extra})
    endif()
endfunction()

# qen_use_pch(DIR): the targets of DIR and the folders below it reuse their holder's header. Run
# after qen_uninstrument, which gives the tests' holder the tests' flags.
function(qen_use_pch dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        if(target MATCHES "^qen_pch_")
            continue()
        endif()
        get_target_property(type ${target} TYPE)
        set(holder)
        if(type STREQUAL "STATIC_LIBRARY")
            set(holder qen_pch_libraries)
        elseif(type STREQUAL "EXECUTABLE" AND target MATCHES "_tests$")
            set(holder qen_pch_tests)
        elseif(type STREQUAL "EXECUTABLE" AND target MATCHES "_fuzz$")
            set(holder qen_pch_fuzz)
        endif()
        if(holder AND TARGET ${holder})
            set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${holder})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        qen_use_pch(${subdir})
    endforeach()
endfunction()
