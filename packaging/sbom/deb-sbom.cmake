# Run by CPack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# the package's SPDX document beside where the package goes (cmake/Sbom.cmake).
# CPack names the package where it made it, before copying it there.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(_name "${deb}" NAME)
    string(REGEX REPLACE "\\.deb$" ".spdx.json" _sbom "${CPACK_PACKAGE_DIRECTORY}/${_name}")
    execute_process(COMMAND ${CPACK_KETTLOR_SBOM} --deb ${deb} --out ${_sbom} COMMAND_ERROR_IS_FATAL ANY)
    message(STATUS "SBOM ${_sbom}")
endforeach()
