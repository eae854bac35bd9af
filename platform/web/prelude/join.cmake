# Joins the prelude's files into the one script every page runs first, and writes it out twice:
# as OUTPUT_JS (the script itself, for checking) and as OUTPUT_CPP (the source defining
# platform::web::kPrelude, Prelude.h). Run with cmake -P and these variables:
#   FILES       the files, in the order they run (a list)
#   OUTPUT_CPP  the source to write
#   OUTPUT_JS   the script to write
# The script is a function of `global` (the window) in strict mode whose body is the files one
# after another, a blank line between two (line ends are read as line feeds). The engine takes
# the script as ASCII text, and the source holds it in one raw string: a character outside
# ASCII, a control character other than tab and line feed, or the raw string's end stops the
# build here with the file and line.
foreach(var FILES OUTPUT_CPP OUTPUT_JS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "join.cmake: ${var} is not set")
    endif()
endforeach()

set(script "\n(function (global) {\n'use strict';\n")
set(first TRUE)
foreach(file IN LISTS FILES)
    file(READ "${file}" text)
    # The first character the engine cannot take as it is, and its line.
    string(REGEX MATCH "^[\t\n -~]*" good "${text}")
    string(LENGTH "${good}" good_length)
    string(LENGTH "${text}" length)
    string(FIND "${text}" ")JS\"" raw_end)
    if(NOT good_length EQUAL length OR NOT raw_end EQUAL -1)
        if(NOT raw_end EQUAL -1 AND (good_length EQUAL length OR raw_end LESS good_length))
            set(good_length ${raw_end})
            set(what "the sequence )JS\" (the end of the source's raw string)")
        else()
            set(what "a character outside printable ASCII (write it as an escape)")
        endif()
        string(SUBSTRING "${text}" 0 ${good_length} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks line)
        math(EXPR line "${line} + 1")
        message(FATAL_ERROR "${file}:${line}: ${what}")
    endif()
    if(NOT text MATCHES "\n$")
        string(APPEND text "\n")
    endif()
    if(NOT first)
        string(APPEND script "\n")
    endif()
    set(first FALSE)
    string(APPEND script "${text}")
endforeach()
string(APPEND script "})(this);\n")

file(WRITE "${OUTPUT_JS}" "${script}")
file(WRITE "${OUTPUT_CPP}" "\
// Made by the build from platform/web/prelude/*.js (platform/web/prelude/join.cmake): edit those.
#include \"platform/web/Prelude.h\"

namespace platform::web {

const char* const kPrelude = R\"JS(${script})JS\";

}  // namespace platform::web
")
