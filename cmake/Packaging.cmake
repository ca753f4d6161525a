# The Debian package, kettlor-os-update_<version>_<arch>.deb, built by CPack
# from this build tree (make package, or the `package` target):
#
#   /usr/bin                      the five programs
#   /usr/share/applications       the desktop entry of the window
#   /usr/share/metainfo           AppStream metainfo (description, screenshots, releases)
#   /usr/share/icons/hicolor      the application icon, 16 to 256 px
#   /usr/share/man/man1           a page per program; those of the console programs
#                                 are made at build time from their --help (or
#                                 --help-all)
#   /usr/share/doc/<package>      copyright (machine-readable) and changelog
#   /usr/share/locale             message catalogs (German, French, Spanish, Italian, Japanese)
#
# Dependencies come from dpkg-shlibdeps. Only for a native Linux build of the
# whole product: sanitizer and cross builds are not shipped.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING OR KETTLOR_SANITIZE OR NOT KETTLOR_GUI)
    return()
endif()

include(GNUInstallDirs)

# Who ships it (KETTLOR_VENDOR and KETTLOR_HOMEPAGE come from the top
# CMakeLists.txt). The web site is where the metainfo points for the
# homepage and the screenshots (docs/*.png published under screenshots/).
set(KETTLOR_PACKAGE_NAME kettlor-os-update)
set(KETTLOR_APP_ID com.quorlin.KettlorOSUpdate)
set(KETTLOR_MAINTAINER "Quorlin Kettlor OS Update team <kettlor-os-update@quorlin.com>")
# The menu's categories, for the desktop entry and the metainfo alike: Audio
# needs its main category AudioVideo beside it, and Midi needs both.
set(KETTLOR_CATEGORIES AudioVideo Audio Midi Utility)
set(KETTLOR_PROGRAMS kettlor-update kettlor-flash kettlor-sysex kettlor-pnc kettlor-emulator)
# Programs of several commands: their manual page shows every command's help.
set(KETTLOR_COMMAND_PROGRAMS kettlor-sysex kettlor-pnc)

# The release date is that of the commit built (KETTLOR_SOURCE_DATE_EPOCH,
# cmake/Reproducible.cmake, which string(TIMESTAMP) reads), so that two
# builds of one commit make the same package.
string(TIMESTAMP KETTLOR_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KETTLOR_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(SUBSTRING "${KETTLOR_RELEASE_DATE}" 0 4 KETTLOR_RELEASE_YEAR)

execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE KETTLOR_DEB_ARCH RESULT_VARIABLE _rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _rc EQUAL 0)
    message(STATUS "dpkg not found: no Debian package")
    return()
endif()
find_program(KETTLOR_GZIP gzip REQUIRED)

set(_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_bin ${PROJECT_BINARY_DIR}/packaging)
set(_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KETTLOR_PACKAGE_NAME})

# --- programs -------------------------------------------------------------
install(TARGETS ${KETTLOR_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- desktop entry, metainfo, icons ---------------------------------------
set(KETTLOR_CATEGORIES_XML "")
foreach(category IN LISTS KETTLOR_CATEGORIES)
    string(APPEND KETTLOR_CATEGORIES_XML "    <category>${category}</category>\n")
endforeach()
configure_file(${_pkg_src}/${KETTLOR_APP_ID}.desktop.in ${_pkg_bin}/${KETTLOR_APP_ID}.desktop @ONLY)
install(FILES ${_pkg_bin}/${KETTLOR_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
configure_file(${_pkg_src}/${KETTLOR_APP_ID}.metainfo.xml.in ${_pkg_bin}/${KETTLOR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_pkg_bin}/${KETTLOR_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
foreach(size 16 24 32 48 64 96 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icon${size}.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${KETTLOR_APP_ID}.png)
endforeach()

# --- manual pages and changelog, compressed as Debian wants (gzip -9n: no
# name or time stamp inside, so a rebuild gives the same bytes) ----------
function(kettlor_gzip_file in out)
    get_filename_component(_plain ${out} NAME_WLE)
    get_filename_component(_dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy ${in} ${_dir}/${_plain}
        COMMAND ${KETTLOR_GZIP} -9nf ${_dir}/${_plain}
        DEPENDS ${in}
        VERBATIM)
endfunction()

set(_man_pages "")
foreach(program IN LISTS KETTLOR_PROGRAMS)
    set(_page ${_pkg_bin}/man/${program}.1)
    if(EXISTS ${_pkg_src}/man/${program}.1.in)
        set(_help_option --help)
        if(program IN_LIST KETTLOR_COMMAND_PROGRAMS)
            set(_help_option --help-all)
        endif()
        add_custom_command(OUTPUT ${_page}.gz
            COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DHELP_OPTION=${_help_option}
                    -DTEMPLATE=${_pkg_src}/man/${program}.1.in -DOUTPUT=${_page}
                    -DVERSION=${PROJECT_VERSION} -DDATE=${KETTLOR_RELEASE_DATE}
                    -P ${_pkg_src}/help-to-man.cmake
            COMMAND ${KETTLOR_GZIP} -9nf ${_page}
            DEPENDS ${program} ${_pkg_src}/man/${program}.1.in ${_pkg_src}/help-to-man.cmake
            COMMENT "Manual page of ${program} from its ${_help_option}"
            VERBATIM)
    else()
        # Written by hand: the window has no options of its own.
        configure_file(${_pkg_src}/man/${program}.1 ${_pkg_bin}/man/configured/${program}.1 @ONLY)
        kettlor_gzip_file(${_pkg_bin}/man/configured/${program}.1 ${_page}.gz)
    endif()
    list(APPEND _man_pages ${_page}.gz)
endforeach()

configure_file(${_pkg_src}/changelog.in ${_pkg_bin}/configured/changelog @ONLY)
kettlor_gzip_file(${_pkg_bin}/configured/changelog ${_pkg_bin}/changelog.gz)
add_custom_target(package_docs ALL DEPENDS ${_man_pages} ${_pkg_bin}/changelog.gz)

install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(${_pkg_src}/copyright ${_pkg_bin}/copyright @ONLY)
install(FILES ${_pkg_bin}/copyright ${_pkg_bin}/changelog.gz DESTINATION ${_doc_dir})

# --- translations ---------------------------------------------------------
# The build's compiled message catalogs, ${KETTLOR_LOCALE_DIR}/<lang>/
# LC_MESSAGES/<domain>.mo (the target `translations` in ALL makes them from
# po/), are installed as they are, under /usr/share/locale where the
# programs look for them.
install(DIRECTORY ${KETTLOR_LOCALE_DIR}/
    DESTINATION ${CMAKE_INSTALL_LOCALEDIR}
    FILES_MATCHING PATTERN "*.mo")

# --- the package ------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KETTLOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR ${KETTLOR_VENDOR})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KETTLOR_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "update tool for the OS of the Kettlor electronic drum")
set(CPACK_PACKAGE_DESCRIPTION
"Kettlor OS Update installs a new operating system into the Kettlor
electronic drum over MIDI System Exclusive. Pick the drum's MIDI ports and
press Update: the tool checks the installed version, reboots the drum into
its update program, erases and writes the embedded OS image in acknowledged
blocks, and checks that the drum then runs the new version.

Besides the window (kettlor-update) the package holds a console updater for
scripts (kettlor-flash), a SysEx analyzer (kettlor-sysex), the OS image
builder (kettlor-pnc) and a stand-in drum on virtual MIDI ports
(kettlor-emulator). MIDI runs over ALSA, JACK or PipeWire.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Modes that do not depend on the builder's umask.
set(CPACK_PRE_BUILD_SCRIPTS ${_pkg_src}/deb-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${_pkg_src}/deb-modes.cmake)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KETTLOR_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME ${KETTLOR_PACKAGE_NAME}_${PROJECT_VERSION}_${KETTLOR_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KETTLOR_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_SOURCE_GENERATOR "")
include(${CMAKE_CURRENT_LIST_DIR}/Sbom.cmake)
# CPack gives every file and member of the package the time of
# SOURCE_DATE_EPOCH in its own environment (else the time it runs): the
# commit's, set as cpack starts.
file(CONFIGURE OUTPUT ${_pkg_bin}/cpack-time.cmake
    CONTENT "set(ENV{SOURCE_DATE_EPOCH} ${KETTLOR_SOURCE_DATE_EPOCH})\n")
set(CPACK_PROJECT_CONFIG_FILE ${_pkg_bin}/cpack-time.cmake)
include(CPack)

set(KETTLOR_DEB ${PROJECT_BINARY_DIR}/${CPACK_DEBIAN_FILE_NAME})

# --- tests (label `package`, run by `ctest --preset package`) --------------
# Each runs through gate.sh, which skips it unless that preset asks for it.
if(BUILD_TESTING)
    set(_gate ${_pkg_src}/gate.sh)
    add_test(NAME package_deb
        COMMAND ${_gate} ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target package)
    add_test(NAME package_lint
        COMMAND ${_gate} ${_pkg_src}/lint.sh ${KETTLOR_DEB} ${KETTLOR_APP_ID})
    add_test(NAME package_hardening
        COMMAND ${_gate} ${_pkg_src}/hardening.sh ${KETTLOR_DEB})
    add_test(NAME package_clean_root
        COMMAND ${_gate} ${_pkg_src}/test-clean-root.sh ${KETTLOR_DEB} ${_pkg_bin}/screenshots)
    set_tests_properties(package_deb package_lint package_hardening package_clean_root PROPERTIES
        LABELS package SKIP_RETURN_CODE 77)
    set_tests_properties(package_deb PROPERTIES TIMEOUT 900 FIXTURES_SETUP kettlor_deb)
    set_tests_properties(package_lint PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED kettlor_deb)
    set_tests_properties(package_hardening PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED kettlor_deb)
    set_tests_properties(package_clean_root PROPERTIES TIMEOUT 3000 FIXTURES_REQUIRED kettlor_deb)
endif()
