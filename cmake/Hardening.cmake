# The protections every program of ours is built with, the shipped ones
# and their tests alike (what CI tests is what ships). Off with
# KETTLOR_HARDENING=OFF and under the sanitizers, which bring their own
# run-time checks and do not mix with _FORTIFY_SOURCE.
#
# Linux: what Debian builds its own packages with, DEB_BUILD_MAINT_OPTIONS=
# hardening=+all, read from dpkg-buildflags where the build runs: the stack
# protector, _FORTIFY_SOURCE (only where the build type optimises: it
# needs it), format checks, RELRO with immediate binding, and PIE as the
# compiler gives it. The optimisation, the debug information and the build
# path map stay the build's own (the build type; cmake/Reproducible.cmake).
# dpkg-buildflags before 1.22 (Debian 12's) knows neither the control-flow
# protection nor the stack-clash protection that later ones add to
# hardening=+all on x86; they are added here when it does not give them.
#
# Windows: ASLR with high-entropy addresses and DEP, written into the PE
# header by the linker, and the stack protector, whose run-time comes from
# libssp linked statically like the rest (no DLL beside the programs).
# Safe DLL loading is the programs' own first call (platform/process).
#
# packaging/hardening.sh and tests/windows/pe_check.py check the shipped
# programs for all of it.

option(KETTLOR_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT KETTLOR_HARDENING OR KETTLOR_SANITIZE)
    return()
endif()

# Only where the build type optimises.
set(_kettlor_optimised "$<NOT:$<CONFIG:Debug>>")

if(WIN32)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fstack-protector-strong>")
    add_link_options(-fstack-protector-strong
        LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
    return()
endif()

find_program(KETTLOR_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT KETTLOR_DPKG_BUILDFLAGS)
    message(STATUS "Hardening: no dpkg-buildflags on this machine, so the programs are built without "
        "Debian's hardening flags (KETTLOR_HARDENING=OFF says so quietly)")
    return()
endif()

# One of dpkg-buildflags' variables as a list, without what the build
# decides itself.
function(_kettlor_buildflags out name)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${KETTLOR_DPKG_BUILDFLAGS} --get ${name}
        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    list(FILTER _flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
    set(${out} "${_flags}" PARENT_SCOPE)
endfunction()

_kettlor_buildflags(_cppflags CPPFLAGS)
_kettlor_buildflags(_cxxflags CXXFLAGS)
_kettlor_buildflags(_ldflags LDFLAGS)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    foreach(flag -fcf-protection -fstack-clash-protection)
        if(NOT flag IN_LIST _cxxflags)
            list(APPEND _cxxflags ${flag})
        endif()
    endforeach()
endif()

set(_compile "")
foreach(flag IN LISTS _cppflags _cxxflags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
        list(APPEND _compile "$<${_kettlor_optimised}:${flag}>")
    else()
        list(APPEND _compile "${flag}")
    endif()
endforeach()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${_compile}>")
add_link_options(${_ldflags})
string(REPLACE ";" " " _shown "${_cppflags} ${_cxxflags} ${_ldflags}")
message(STATUS "Hardening (dpkg-buildflags, hardening=+all): ${_shown}")
