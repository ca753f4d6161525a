# Two builds of one commit, in any two folders at any two times, make the
# same packages byte for byte (scripts/check-reproducible builds a second
# time and compares):
#
#   KETTLOR_SOURCE_DATE_EPOCH   the one time stamped into anything the build
#                               makes: SOURCE_DATE_EPOCH from the
#                               environment, else the commit's time (git log
#                               -1 --format=%ct), else now (outside a
#                               checkout). Also set as SOURCE_DATE_EPOCH in
#                               this configuration's environment, so that
#                               string(TIMESTAMP) gives that time.
#
# No build path inside what is compiled: the source and the build tree are
# mapped to "." and "build" (the Windows libraries' prefix to "win-deps")
# in debug information, __FILE__ and the like
# (not under the sanitizers, whose reports are read where they ran). The
# Windows linker writes no time into the PE header. The packages stamp the
# time above (cmake/Packaging.cmake, cmake/Windows.cmake).

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(KETTLOR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(COMMAND git log -1 --format=%ct HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE KETTLOR_SOURCE_DATE_EPOCH RESULT_VARIABLE _rc ERROR_QUIET
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT _rc EQUAL 0)
        string(TIMESTAMP KETTLOR_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
endif()
if(NOT KETTLOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${KETTLOR_SOURCE_DATE_EPOCH}\", not seconds since 1970")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${KETTLOR_SOURCE_DATE_EPOCH})

if(NOT KETTLOR_SANITIZE)
    # The last map that matches wins: the build tree may lie inside the
    # source tree.
    add_compile_options(
        "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
    # The toolkit's headers name their own file in assertions: the Windows
    # libraries' prefix lies in each machine's cache.
    if(KETTLOR_WIN_DEPS)
        string(REGEX REPLACE "(.)/+$" "\\1" _deps "${KETTLOR_WIN_DEPS}")
        add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${_deps}=win-deps>")
    endif()
endif()

if(WIN32)
    add_link_options(LINKER:--no-insert-timestamp)
endif()
