# Run by CPack around the packing, so that the package's bytes do not depend
# on the umask of whoever builds it (CPack takes modes as it finds them on
# disk):
#   before (CPACK_PRE_BUILD_SCRIPTS): every folder of the installed tree
#       755; those the installation makes on its way take the umask;
#   after (CPACK_POST_BUILD_SCRIPTS): the .deb's three members 644 in its ar
#       headers (deb_member_modes.py), as dpkg-deb writes them.
if(DEFINED CPACK_PACKAGE_FILES)
    execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/deb_member_modes.py ${CPACK_PACKAGE_FILES}
        COMMAND_ERROR_IS_FATAL ANY)
    return()
endif()
file(GLOB_RECURSE _folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(folder IN LISTS _folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
        file(CHMOD "${folder}" PERMISSIONS
            OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
