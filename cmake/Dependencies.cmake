# Third-party libraries as imported targets. wxWidgets comes from wx-config
# (the stock FindwxWidgets of CMake 3.25 has no imported targets, and two
# component sets in one project confuse it).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# The console programs' command lines; header-only.
find_package(CLI11 CONFIG REQUIRED)
if(BUILD_TESTING)
    find_package(GTest REQUIRED)
endif()

function(kettlor_wx_target name)
    find_program(WX_CONFIG_EXECUTABLE NAMES wx-config REQUIRED)
    execute_process(COMMAND ${WX_CONFIG_EXECUTABLE} --cxxflags ${ARGN}
        OUTPUT_VARIABLE _cflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${WX_CONFIG_EXECUTABLE} --libs ${ARGN}
        OUTPUT_VARIABLE _libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_cflags UNIX_COMMAND "${_cflags}")
    separate_arguments(_libs UNIX_COMMAND "${_libs}")
    # On Windows wx-config makes every program that links the GUI libraries
    # a windows-subsystem one, without a console: the tests and tools are
    # console programs, and the window says so itself (WIN32_EXECUTABLE).
    list(REMOVE_ITEM _libs -mwindows -Wl,--subsystem,windows)
    set(_incs "")
    set(_defs "")
    set(_opts "")
    foreach(f IN LISTS _cflags)
        if(f MATCHES "^-I(.*)")
            list(APPEND _incs "${CMAKE_MATCH_1}")
        elseif(f STREQUAL "-DwxUSE_GUI=0")
            # wxBase code compiled into a GUI program must see the GUI
            # headers: the define holds only where nothing links wxgui.
            list(APPEND _defs "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KETTLOR_WX_GUI>>>:wxUSE_GUI=0>")
        elseif(f MATCHES "^-D(.*)")
            list(APPEND _defs "${CMAKE_MATCH_1}")
        else()
            list(APPEND _opts "${f}")
        endif()
    endforeach()
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_incs}"
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_incs}"
        INTERFACE_COMPILE_DEFINITIONS "${_defs}"
        INTERFACE_COMPILE_OPTIONS "${_opts}"
        INTERFACE_LINK_LIBRARIES "${_libs}")
endfunction()

if(KETTLOR_GUI)
    kettlor_wx_target(Kettlor::wxbase base)
    kettlor_wx_target(Kettlor::wxgui base core adv xrc xml html)
    set_target_properties(Kettlor::wxgui PROPERTIES
        INTERFACE_KETTLOR_WX_GUI ON
        COMPATIBLE_INTERFACE_BOOL KETTLOR_WX_GUI)
    # Windows has a MIDI backend of our own over winmm.
    if(NOT WIN32)
        pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
    endif()
endif()

if(KETTLOR_BENCH)
    find_package(benchmark REQUIRED)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
