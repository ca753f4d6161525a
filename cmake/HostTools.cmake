# The tools the build itself runs. A cross build cannot run its own
# kettlor-pnc (the Windows one would need Wine, and is slow there), so it
# builds kettlor-pnc once more for the build machine, from the same sources,
# in a build tree of its own (host-tools/ in the build tree; the project in
# its KETTLOR_HOST_TOOLS mode), and runs that one. The tests of a cross build
# get two more from there: the build machine's kettlor-sysex, whose output
# the cross-built one must match, and golden_print, the golden frames as text.
#
#   KETTLOR_PNC_COMMAND   the kettlor-pnc that custom commands run
#   KETTLOR_PNC_DEPENDS   what such a command depends on
#   KETTLOR_HOST_SYSEX, KETTLOR_HOST_GOLDEN_PRINT   the two for the tests
#                         (cross builds only), made with kettlor_host_tools

if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(_kettlor_host ${PROJECT_BINARY_DIR}/host-tools)
    ExternalProject_Add(kettlor_host_tools
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${_kettlor_host}
        CMAKE_ARGS -DKETTLOR_HOST_TOOLS=ON -DCMAKE_BUILD_TYPE=Release
                   -DBUILD_TESTING=OFF -DKETTLOR_GUI=OFF -DKETTLOR_BENCH=OFF
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target kettlor-pnc kettlor-sysex golden_print
        # Its own make decides what is out of date.
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${_kettlor_host}/tools/pnc/kettlor-pnc ${_kettlor_host}/tools/sysex/kettlor-sysex
                         ${_kettlor_host}/tests/support/golden/golden_print)
    set(KETTLOR_PNC_COMMAND ${_kettlor_host}/tools/pnc/kettlor-pnc)
    set(KETTLOR_PNC_DEPENDS ${_kettlor_host}/tools/pnc/kettlor-pnc kettlor_host_tools)
    set(KETTLOR_HOST_SYSEX ${_kettlor_host}/tools/sysex/kettlor-sysex)
    set(KETTLOR_HOST_GOLDEN_PRINT ${_kettlor_host}/tests/support/golden/golden_print)
    unset(_kettlor_host)
else()
    set(KETTLOR_PNC_COMMAND kettlor-pnc)
    set(KETTLOR_PNC_DEPENDS kettlor-pnc)
endif()
