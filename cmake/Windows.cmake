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
# Both hold the four programs (stripped), README.txt, THIRD-PARTY-NOTICES.txt
# (cmake/Sbom.cmake, which also writes their SBOM beside them) and the message
# catalogs, every file with the commit's time (KETTLOR_SOURCE_DATE_EPOCH)
# and in the same order, so that a build of the same commit gives the same
# bytes; kettlor-emulator needs virtual MIDI ports that Windows does not
# offer and is not built here. KETTLOR_WINDOWS_SETUP names the installer and
# KETTLOR_WINDOWS_STAGE the folder of what it installs (tests/windows).
# With KETTLOR_SIGN_PFX in the build's environment every program in them,
# the uninstaller and the installer are signed (scripts/windows/sign).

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
include(${CMAKE_CURRENT_LIST_DIR}/Sbom.cmake)

# --- the packages -------------------------------------------------------------
#   kettlor_windows_packages(<target> DIR <dir> [SETUP <var>] [STAGE <var>] [ZIP <var>])
#
# Makes the two packages into <dir> through the custom target <target>, and
# names the installer, the folder of what it installs and the zip in <var>s
# of the caller. The programs in them, the uninstaller and the installer are
# signed with scripts/windows/sign when the build's environment names a
# certificate (KETTLOR_SIGN_PFX); a change of certificate makes them anew.
set(_kettlor_sign ${PROJECT_SOURCE_DIR}/scripts/windows/sign)

# Notepad reads either line ending; older ones only CRLF.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${PROJECT_BINARY_DIR}/windows/README.txt
    @ONLY NEWLINE_STYLE CRLF)

find_program(KETTLOR_MAKENSIS makensis)

function(kettlor_windows_packages target)
    cmake_parse_arguments(P "" "DIR;SETUP;STAGE;ZIP" "" ${ARGN})
    set(_name KettlorOSUpdate-${PROJECT_VERSION})
    set(_win ${P_DIR}/windows)
    set(_stage ${_win}/stage/${_name})
    set(_setup ${P_DIR}/${_name}-setup.exe)
    set(_zip ${P_DIR}/${_name}-win64.zip)
    set(_readme ${PROJECT_BINARY_DIR}/windows/README.txt)
    set(_signing ${_win}/signing.stamp)
    if(P_SETUP)
        set(${P_SETUP} ${_setup} PARENT_SCOPE)
    endif()
    if(P_STAGE)
        set(${P_STAGE} ${_stage} PARENT_SCOPE)
    endif()
    if(P_ZIP)
        set(${P_ZIP} ${_zip} PARENT_SCOPE)
    endif()

    # Run by every build: rewritten only when the certificate changed.
    add_custom_target(${target}_signing
        COMMAND ${_kettlor_sign} --stamp ${_signing}
        BYPRODUCTS ${_signing}
        VERBATIM)

    set(_copies "")
    set(_exes "")
    # The installer's file list, written out in a fixed order: makensis'
    # File /r would take a folder's files in the order the file system
    # gives them.
    set(_nsis_files "")
    foreach(program IN LISTS KETTLOR_WINDOWS_PROGRAMS)
        list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${_stage}/)
        if(CMAKE_STRIP)
            # strip writes the time into the PE header again, unless
            # SOURCE_DATE_EPOCH names one: none, as the linker left it.
            list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                ${CMAKE_STRIP} ${_stage}/${program}.exe)
        endif()
        list(APPEND _exes ${_stage}/${program}.exe)
    endforeach()
    # The message catalogs beside the programs, where they look on Windows
    # (locale/<language>/LC_MESSAGES): ours, and the toolkit's own for the
    # same languages (its standard buttons and messages).
    get_directory_property(_languages DIRECTORY ${PROJECT_SOURCE_DIR}/po DEFINITION KETTLOR_LANGUAGES)
    foreach(language IN LISTS _languages)
        set(_to ${_stage}/locale/${language}/LC_MESSAGES)
        list(APPEND _copies
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_to}
            COMMAND ${CMAKE_COMMAND} -E copy ${KETTLOR_LOCALE_DIR}/${language}/LC_MESSAGES/${KETTLOR_TEXT_DOMAIN}.mo ${_to}/)
        string(APPEND _nsis_files "SetOutPath \"$INSTDIR\\locale\\${language}\\LC_MESSAGES\"\n"
            "File \"${_to}/${KETTLOR_TEXT_DOMAIN}.mo\"\n")
        set(_wx ${KETTLOR_WIN_DEPS}/share/locale/${language}/LC_MESSAGES/wxstd-3.2.mo)
        if(EXISTS ${_wx})
            list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy ${_wx} ${_to}/)
            string(APPEND _nsis_files "File \"${_to}/wxstd-3.2.mo\"\n")
        endif()
    endforeach()
    set(_nsis_list ${_win}/catalogs.nsh)
    file(GENERATE OUTPUT ${_nsis_list} CONTENT "${_nsis_files}")

    kettlor_windows_sbom(_sbom ${_stage}/THIRD-PARTY-NOTICES.txt ${P_DIR}/${_name}-win64.spdx.json ${_zip} ${_setup})

    # Signed after stripping, which would break the signatures. Then every
    # file gets the commit's time and the same modes, whoever built it when:
    # the installer and the zip store both.
    add_custom_command(OUTPUT ${_win}/stage.stamp
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${_win}/stage
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}
        ${_copies}
        COMMAND ${CMAKE_COMMAND} -E copy ${_readme} ${_stage}/
        ${_sbom}
        COMMAND ${_kettlor_sign} --description ${KETTLOR_PRODUCT} ${_exes}
        COMMAND chmod -R u=rwX,go=rX ${_win}/stage
        COMMAND find ${_win}/stage -exec touch -h -d @${KETTLOR_SOURCE_DATE_EPOCH} {} +
        COMMAND ${CMAKE_COMMAND} -E touch ${_win}/stage.stamp
        DEPENDS ${KETTLOR_WINDOWS_PROGRAMS} translations ${_readme} ${_signing} ${_kettlor_sign} ${KETTLOR_SBOM_DEPENDS}
        COMMENT "Staging the Windows programs"
        VERBATIM)

    add_custom_command(OUTPUT ${_zip}
        COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/zip.sh ${_zip} ${_name}
        WORKING_DIRECTORY ${_win}/stage
        DEPENDS ${_win}/stage.stamp ${PROJECT_SOURCE_DIR}/packaging/windows/zip.sh
        COMMENT "Portable zip ${_name}-win64.zip"
        VERBATIM)

    set(_makensis ${KETTLOR_MAKENSIS})
    if(NOT _makensis)
        set(_makensis makensis)  # the build says it is missing
    endif()
    set(_nsi ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi)
    # Made and signed under another name: an installer whose signing failed
    # never takes the place of the package.
    add_custom_command(OUTPUT ${_setup}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${_setup}.part
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KETTLOR_SOURCE_DATE_EPOCH} ${_makensis} -V2
            -DVERSION=${PROJECT_VERSION} -DVENDOR=${KETTLOR_VENDOR} -DPRODUCT=${KETTLOR_PRODUCT}
            -DSTAGE=${_stage} -DCATALOGS=${_nsis_list} -DICON=${PROJECT_SOURCE_DIR}/resources/kettlor.ico
            -DSIGN=${_kettlor_sign} -DOUTFILE=${_setup}.part ${_nsi}
        COMMAND ${_kettlor_sign} --description "${KETTLOR_PRODUCT} setup" ${_setup}.part
        COMMAND ${CMAKE_COMMAND} -E rename ${_setup}.part ${_setup}
        DEPENDS ${_win}/stage.stamp ${_nsi} ${_nsis_list} ${PROJECT_SOURCE_DIR}/resources/kettlor.ico
        COMMENT "Installer ${_name}-setup.exe (makensis; apt-get install nsis)"
        VERBATIM)

    add_custom_target(${target} DEPENDS ${_setup} ${_zip})
    add_dependencies(${target} ${target}_signing)
endfunction()

kettlor_windows_packages(windows_packages DIR ${PROJECT_BINARY_DIR}
    SETUP KETTLOR_WINDOWS_SETUP STAGE KETTLOR_WINDOWS_STAGE ZIP KETTLOR_WINDOWS_ZIP)
