# Writes a console program's manual page from a template and the program's
# own --help, so that the page lists exactly the options the program takes.
#
#   cmake -DPROGRAM=<exe> -DTEMPLATE=<page.1.in> -DOUTPUT=<page.1>
#         -DVERSION=<x.y.z> -DDATE=<yyyy-mm-dd> [-DHELP_OPTION=--help-all]
#         -P help-to-man.cmake
#
# HELP_OPTION (default --help) is the option that prints the help; a
# program of several commands prints all of theirs with --help-all.
#
# The template is roff with @VERSION@, @DATE@ and @HELP@; @HELP@ becomes the
# help text, unfilled, as the program prints it. Whatever the program's
# exit status for --help, its text counts (some print usage on stderr with
# status 2); a crash, a hang or no text at all fails the build.

cmake_minimum_required(VERSION 3.25)

foreach(v PROGRAM TEMPLATE OUTPUT VERSION DATE)
    if(NOT DEFINED ${v})
        message(FATAL_ERROR "help-to-man: ${v} is not set")
    endif()
endforeach()

# No display and no JACK server are needed to print help; keep the program
# from reaching either.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
set(ENV{JACK_NO_START_SERVER} 1)
set(ENV{LC_ALL} C.UTF-8)

if(NOT DEFINED HELP_OPTION)
    set(HELP_OPTION --help)
endif()

execute_process(COMMAND "${PROGRAM}" ${HELP_OPTION}
    OUTPUT_VARIABLE help_out
    ERROR_VARIABLE help_err
    RESULT_VARIABLE status
    TIMEOUT 30)
if(NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "help-to-man: ${PROGRAM} ${HELP_OPTION} failed: ${status}\n${help_err}")
endif()
set(help "${help_out}")
if(help STREQUAL "")
    set(help "${help_err}")
endif()
string(STRIP "${help}" help)
if(help STREQUAL "")
    message(FATAL_ERROR "help-to-man: ${PROGRAM} ${HELP_OPTION} printed nothing (status ${status})")
endif()

# roff: a backslash is an escape, a line opening with . or ' a request, and
# - must be \- to stay a hyphen-minus that can be copied into a shell.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REPLACE "\t" "        " help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
# An empty line in no-fill mode is kept as an empty line; .sp says so
# without relying on it.
string(REGEX REPLACE "\n[ ]*\n" "\n.sp\n" help "${help}")

file(READ "${TEMPLATE}" page)
string(REPLACE "@HELP@" ".nf\n${help}\n.fi" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@DATE@" "${DATE}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
