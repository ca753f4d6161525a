# The SPDX 2.3 document of each package, written beside it by
# packaging/sbom/sbom.py from what the build used:
#
#   build/default/kettlor-os-update_<version>_<arch>.spdx.json   (the .deb;
#       CPack runs it when the package is made)
#   build/windows/KettlorOSUpdate-<version>-win64.spdx.json      (the zip and
#       the installer, one document: they hold the same staged programs)
#
# and, for Windows, THIRD-PARTY-NOTICES.txt in the staged folder from the
# licence files the prefix keeps. Included by Packaging.cmake and
# Windows.cmake; the linker writes a map file per Windows program, from which
# the document learns which archives each one took code from.

find_package(Python3 COMPONENTS Interpreter REQUIRED)

# The document's time: the one the whole build stamps (cmake/Reproducible.cmake).
set(KETTLOR_SBOM_EPOCH ${KETTLOR_SOURCE_DATE_EPOCH})

set(KETTLOR_SBOM_COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/sbom/sbom.py)
set(KETTLOR_SBOM_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/sbom/sbom.py ${PROJECT_SOURCE_DIR}/packaging/sbom/licenses.txt)
set(KETTLOR_SBOM_CHECK ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/sbom/check-sbom.py)
set(KETTLOR_SBOM_ARGS
    --version ${PROJECT_VERSION} --vendor ${KETTLOR_VENDOR}
    --namespace ${KETTLOR_HOMEPAGE}spdx --epoch ${KETTLOR_SBOM_EPOCH} --build ${PROJECT_BINARY_DIR})

if(WIN32)
    list(APPEND KETTLOR_SBOM_DEPENDS ${KETTLOR_WIN_DEPS}/share/licenses/.complete)
    foreach(program IN LISTS KETTLOR_WINDOWS_PROGRAMS)
        target_link_options(${program} PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/windows/${program}/${program}.map)
    endforeach()

    # kettlor_windows_sbom(<commands var> <notices file> <sbom file> <package>...)
    # The commands, for the staging step, that write the notices and the SBOM.
    function(kettlor_windows_sbom commands notices sbom)
        set(_maps "")
        foreach(program IN LISTS KETTLOR_WINDOWS_PROGRAMS)
            list(APPEND _maps --map ${PROJECT_BINARY_DIR}/windows/${program}/${program}.map)
        endforeach()
        set(_packages "")
        foreach(package IN LISTS ARGN)
            list(APPEND _packages --package ${package})
        endforeach()
        set(${commands} COMMAND ${KETTLOR_SBOM_COMMAND} windows ${KETTLOR_SBOM_ARGS}
            --name KettlorOSUpdate-win64 --title ${KETTLOR_PRODUCT}
            --prefix ${KETTLOR_WIN_DEPS} ${_maps} ${_packages} --notices ${notices} --out ${sbom}
            PARENT_SCOPE)
    endfunction()
    set(KETTLOR_WINDOWS_SBOM ${PROJECT_BINARY_DIR}/KettlorOSUpdate-${PROJECT_VERSION}-win64.spdx.json)
else()
    set(CPACK_KETTLOR_SBOM ${KETTLOR_SBOM_COMMAND} deb ${KETTLOR_SBOM_ARGS} --name ${KETTLOR_PACKAGE_NAME})
    # After the package's members got their modes (Packaging.cmake): the
    # document describes the .deb as shipped.
    list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/sbom/deb-sbom.cmake)
    if(BUILD_TESTING)
        # The document read back against the package (label `package`, as
        # the other package tests; the Windows one is in tests/windows).
        string(REGEX REPLACE "\\.deb$" ".spdx.json" _sbom ${CPACK_DEBIAN_FILE_NAME})
        add_test(NAME package_sbom
            COMMAND ${PROJECT_SOURCE_DIR}/packaging/gate.sh ${KETTLOR_SBOM_CHECK} deb ${PROJECT_BINARY_DIR}/${_sbom}
                --deb ${PROJECT_BINARY_DIR}/${CPACK_DEBIAN_FILE_NAME} --epoch ${KETTLOR_SBOM_EPOCH})
        set_tests_properties(package_sbom PROPERTIES
            LABELS package SKIP_RETURN_CODE 77 TIMEOUT 120 FIXTURES_REQUIRED kettlor_deb)
    endif()
endif()
