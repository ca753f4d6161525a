# The Windows programs as shipped, and their two packages; the Windows
# counterpart of cmake/Packaging.cmake, for a build with the toolchain
# cmake/toolchains/mingw-w64-x86_64.cmake.
#
#   kettlor_windows_program(<target> DESCRIPTION <text> [TOOLKIT])
#
# Gives a program a version resource (vendor, product, the project's
# version, <text>), the icon group of resources/kettlor.ico (16 to 256 px,
# drawn by resources/draw_images.py) and a manifest: asInvoker and the UTF-8
# code page; with TOOLKIT also the common controls 6, per-monitor DPI
# awareness (PerMonitorV2, else PerMonitor) and the toolkit's own resources,
# for a program that shows wxWidgets windows.
#
# The packages, made into the build tree by the target windows_packages:
#
#   KettlorOSUpdate-<version>-setup.exe   NSIS installer (packaging/windows/
#                                         installer.nsi): Program Files, a
#                                         Start-menu shortcut, an uninstaller
#                                         and the entry in the list of programs
#   KettlorOSUpdate-<version>-win64.zip   the same programs and the readme in
#                                         one folder, to run from anywhere
#
# Both hold the four programs (stripped), README.txt and the message
# catalogs; kettlor-emulator needs virtual MIDI ports that Windows does not
# offer and is not built here. KETTLOR_WINDOWS_SETUP names the installer and
# KETTLOR_WINDOWS_STAGE the folder of what it installs (tests/windows).

if(NOT WIN32)
    return()
endif()

function(kettlor_windows_program target)
    cmake_parse_arguments(W "TOOLKIT" "DESCRIPTION" "" ${ARGN})
    set(_dir ${PROJECT_BINARY_DIR}/windows/${target})
    set(KETTLOR_RC_TARGET ${target})
    set(KETTLOR_RC_DESCRIPTION "${W_DESCRIPTION}")
    set(KETTLOR_RC_MANIFEST ${_dir}/${target}.manifest)
    set(KETTLOR_RC_ICON ${PROJECT_SOURCE_DIR}/resources/kettlor.ico)
    set(KETTLOR_RC_TOOLKIT "")
    set(KETTLOR_MANIFEST_TOOLKIT_DEPENDENCY "")
    set(KETTLOR_MANIFEST_TOOLKIT_SETTINGS "")
    if(W_TOOLKIT)
        # Cursors and bitmaps of the toolkit; its manifest is ours instead.
        set(KETTLOR_RC_TOOLKIT "#define wxUSE_NO_MANIFEST 1\n#include \"wx/msw/wx.rc\"")
        set(KETTLOR_MANIFEST_TOOLKIT_DEPENDENCY
"  <dependency>
    <dependentAssembly>
      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>
    </dependentAssembly>
  </dependency>")
        set(KETTLOR_MANIFEST_TOOLKIT_SETTINGS
"      <!-- Windows 10 1703 and later read the first, older ones the second. -->
      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>
      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.manifest.in ${KETTLOR_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${_dir}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${_dir}/${target}.rc)
    set_source_files_properties(${_dir}/${target}.rc TARGET_DIRECTORY ${target}
        PROPERTIES OBJECT_DEPENDS "${KETTLOR_RC_MANIFEST};${KETTLOR_RC_ICON}")
endfunction()

set(KETTLOR_WINDOWS_PROGRAMS kettlor-update kettlor-flash kettlor-sysex kettlor-pnc)
kettlor_windows_program(kettlor-update TOOLKIT DESCRIPTION "${KETTLOR_PRODUCT}")
kettlor_windows_program(kettlor-flash DESCRIPTION "${KETTLOR_PRODUCT} on the command line")
kettlor_windows_program(kettlor-sysex DESCRIPTION "Kettlor SysEx analyzer")
kettlor_windows_program(kettlor-pnc DESCRIPTION "Kettlor OS image builder")

# --- the packages -------------------------------------------------------------
set(_name KettlorOSUpdate-${PROJECT_VERSION})
set(_win ${PROJECT_BINARY_DIR}/windows)
set(_stage ${_win}/stage/${_name})
set(KETTLOR_WINDOWS_STAGE ${_stage})
set(KETTLOR_WINDOWS_SETUP ${PROJECT_BINARY_DIR}/${_name}-setup.exe)
set(KETTLOR_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/${_name}-win64.zip)

# Notepad reads either line ending; older ones only CRLF.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${_win}/README.txt @ONLY NEWLINE_STYLE CRLF)

set(_copies "")
foreach(program IN LISTS KETTLOR_WINDOWS_PROGRAMS)
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${_stage}/)
    if(CMAKE_STRIP)
        list(APPEND _copies COMMAND ${CMAKE_STRIP} ${_stage}/${program}.exe)
    endif()
endforeach()
# The message catalogs beside the programs, where they look on Windows
# (locale/<language>/LC_MESSAGES): ours, and the toolkit's own for the same
# languages (its standard buttons and messages).
get_directory_property(_languages DIRECTORY ${PROJECT_SOURCE_DIR}/po DEFINITION KETTLOR_LANGUAGES)
foreach(language IN LISTS _languages)
    set(_to ${_stage}/locale/${language}/LC_MESSAGES)
    list(APPEND _copies
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_to}
        COMMAND ${CMAKE_COMMAND} -E copy ${KETTLOR_LOCALE_DIR}/${language}/LC_MESSAGES/${KETTLOR_TEXT_DOMAIN}.mo ${_to}/)
    set(_wx ${KETTLOR_WIN_DEPS}/share/locale/${language}/LC_MESSAGES/wxstd-3.2.mo)
    if(EXISTS ${_wx})
        list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy ${_wx} ${_to}/)
    endif()
endforeach()

add_custom_command(OUTPUT ${_win}/stage.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_win}/stage
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}
    ${_copies}
    COMMAND ${CMAKE_COMMAND} -E copy ${_win}/README.txt ${_stage}/
    COMMAND ${CMAKE_COMMAND} -E touch ${_win}/stage.stamp
    DEPENDS ${KETTLOR_WINDOWS_PROGRAMS} translations ${_win}/README.txt
    COMMENT "Staging the Windows programs"
    VERBATIM)

add_custom_command(OUTPUT ${KETTLOR_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${KETTLOR_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${KETTLOR_WINDOWS_ZIP} --format=zip ${_name}
    WORKING_DIRECTORY ${_win}/stage
    DEPENDS ${_win}/stage.stamp
    COMMENT "Portable zip ${_name}-win64.zip"
    VERBATIM)

find_program(KETTLOR_MAKENSIS makensis)
set(_makensis ${KETTLOR_MAKENSIS})
if(NOT _makensis)
    set(_makensis makensis)  # the build says it is missing
endif()
set(_nsi ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi)
add_custom_command(OUTPUT ${KETTLOR_WINDOWS_SETUP}
    COMMAND ${_makensis} -V2
        -DVERSION=${PROJECT_VERSION} -DVENDOR=${KETTLOR_VENDOR} -DPRODUCT=${KETTLOR_PRODUCT}
        -DSTAGE=${_stage} -DICON=${PROJECT_SOURCE_DIR}/resources/kettlor.ico
        -DOUTFILE=${KETTLOR_WINDOWS_SETUP} ${_nsi}
    DEPENDS ${_win}/stage.stamp ${_nsi} ${PROJECT_SOURCE_DIR}/resources/kettlor.ico
    COMMENT "Installer ${_name}-setup.exe (makensis; apt-get install nsis)"
    VERBATIM)

add_custom_target(windows_packages DEPENDS ${KETTLOR_WINDOWS_SETUP} ${KETTLOR_WINDOWS_ZIP})
