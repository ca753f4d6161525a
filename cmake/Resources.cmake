# Resources compiled into an executable, found at run time through
# platform/resource (Platform::Resource::Find by type and id).
#
#   kettlor_add_resources(<executable>
#       RESOURCES <TYPE> <id> <file> [<TYPE> <id> <file> ...]
#       [DEPENDS <target> ...])
#
# Types are upper-case letters, digits and '_'; ids integers (1 to 65535 on
# Windows). On Windows each file becomes a resource of the executable's own
# resource section, through a generated .rc that windres compiles. Elsewhere
# a generated source embeds each file's bytes with the assembler's .incbin
# (no conversion step, fast for large files) and registers them before
# main(). Either is added to the executable itself: a static library's
# unreferenced registrations would be dropped by the linker. The executable
# is rebuilt when a file changes; DEPENDS names the targets that produce
# files generated at build time.
#
#   kettlor_embed_os_image(<executable>)
#
# Embeds the OS image as "BIN" 101: the file named by the cache variable
# KETTLOR_OS_IMAGE, or else the image the build generates
# (${KETTLOR_OS_IMAGE_FILE}, made by tools/pnc).
#
#   kettlor_pnc_image(<target> OUTPUT <file> SECTION <section> [SECTION <section> ...])
#
# Builds an image with kettlor-pnc at build time, for tests: <target> is a
# custom target producing <file>; each <section> is a kettlor-pnc --section
# argument, e.g. "id=0,version=300,build=222,address=0x8000,standin=9900".
# A cross build runs a kettlor-pnc built for the build machine
# (cmake/HostTools.cmake), not its own.

include(${CMAKE_CURRENT_LIST_DIR}/HostTools.cmake)

set(KETTLOR_OS_IMAGE "" CACHE FILEPATH "A real OS image to embed instead of the generated stand-in")
if(KETTLOR_OS_IMAGE)
    get_filename_component(_kettlor_os_image "${KETTLOR_OS_IMAGE}" ABSOLUTE)
else()
    set(_kettlor_os_image "${PROJECT_BINARY_DIR}/resources/kettlor-os.pnc")
endif()
set(KETTLOR_OS_IMAGE_FILE "${_kettlor_os_image}" CACHE INTERNAL "The OS image the programs embed")
set_property(GLOBAL PROPERTY KETTLOR_OS_IMAGE_FILE "${_kettlor_os_image}")
unset(_kettlor_os_image)

function(kettlor_add_resources target)
    cmake_parse_arguments(R "" "" "RESOURCES;DEPENDS" ${ARGN})
    list(LENGTH R_RESOURCES _n)
    math(EXPR _rest "${_n} % 3")
    if(_n EQUAL 0 OR NOT _rest EQUAL 0)
        message(FATAL_ERROR "kettlor_add_resources(${target}): RESOURCES takes triples <TYPE> <id> <file>")
    endif()

    # A target may call this more than once; each call gets its own source.
    get_property(_call TARGET ${target} PROPERTY KETTLOR_RESOURCE_CALLS)
    if(NOT _call)
        set(_call 0)
    endif()
    math(EXPR _next "${_call} + 1")
    set_property(TARGET ${target} PROPERTY KETTLOR_RESOURCE_CALLS ${_next})

    string(MAKE_C_IDENTIFIER "kettlor_res_${target}_${_call}" _prefix)
    set(_rc "")
    set(_asm "")
    set(_decl "")
    set(_reg "")
    set(_files "")
    math(EXPR _last "${_n} / 3 - 1")
    foreach(i RANGE ${_last})
        math(EXPR _t "${i} * 3")
        math(EXPR _d "${i} * 3 + 1")
        math(EXPR _f "${i} * 3 + 2")
        list(GET R_RESOURCES ${_t} _type)
        list(GET R_RESOURCES ${_d} _id)
        list(GET R_RESOURCES ${_f} _file)
        if(NOT _id MATCHES "^-?[0-9]+$")
            message(FATAL_ERROR "kettlor_add_resources(${target}): id '${_id}' of ${_type} is not an integer")
        endif()
        if(NOT _type MATCHES "^[A-Z0-9_]+$")
            message(FATAL_ERROR "kettlor_add_resources(${target}): type '${_type}' must be upper-case letters, digits or _")
        endif()
        if(WIN32 AND (_id LESS 1 OR _id GREATER 65535))
            message(FATAL_ERROR "kettlor_add_resources(${target}): id ${_id} of ${_type} is not within 1 to 65535")
        endif()
        get_filename_component(_file "${_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND _files "${_file}")
        # An .rc string doubles its quotes and backslashes.
        string(REPLACE "\\" "\\\\" _rcfile "${_file}")
        string(REPLACE "\"" "\"\"" _rcfile "${_rcfile}")
        string(APPEND _rc "${_id} ${_type} \"${_rcfile}\"\n")
        string(REPLACE "\\" "\\\\\\\\" _esc "${_file}")
        string(REPLACE "\"" "\\\\\\\"" _esc "${_esc}")
        set(_sym "${_prefix}_${i}")
        string(APPEND _asm
            "    \".balign 16\\n\"\n"
            "    \".globl ${_sym}\\n.hidden ${_sym}\\n${_sym}:\\n\"\n"
            "    \".incbin \\\"${_esc}\\\"\\n\"\n"
            "    \".globl ${_sym}_end\\n.hidden ${_sym}_end\\n${_sym}_end:\\n\"\n")
        string(APPEND _decl
            "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char ${_sym}[];\n"
            "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char ${_sym}_end[];\n")
        string(APPEND _reg
            "        Platform::Resource::Register(\"${_type}\", ${_id}, ${_sym},\n"
            "            static_cast<std::size_t>(${_sym}_end - ${_sym}));\n")
    endforeach()

    if(WIN32)
        set(_src "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_${_call}.rc")
        set(_content "// Generated by kettlor_add_resources() for ${target}; edits are overwritten.\n${_rc}")
    else()
        set(_src "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_${_call}.cpp")
        set(_content
"// Generated by kettlor_add_resources() for ${target}; edits are overwritten.
#include \"platform/resource/Register.h\"

#include <cstddef>

asm(\".pushsection .rodata.kettlor_resources,\\\"a\\\"\\n\"
${_asm}    \".popsection\\n\");

${_decl}
namespace {
struct CRegister {
    CRegister()
    {
${_reg}    }
} const s_register;
}  // namespace
")
    endif()
    # Rewritten only when it changes, so a reconfigure rebuilds nothing.
    set(_old "")
    if(EXISTS "${_src}")
        file(READ "${_src}" _old)
    endif()
    if(NOT _old STREQUAL _content)
        file(WRITE "${_src}" "${_content}")
    endif()

    target_sources(${target} PRIVATE "${_src}")
    set_source_files_properties("${_src}" PROPERTIES OBJECT_DEPENDS "${_files}")
    target_link_libraries(${target} PRIVATE platform_resource)
    if(R_DEPENDS)
        add_dependencies(${target} ${R_DEPENDS})
    endif()
endfunction()

function(kettlor_embed_os_image target)
    if(KETTLOR_OS_IMAGE)
        kettlor_add_resources(${target} RESOURCES BIN 101 "${KETTLOR_OS_IMAGE_FILE}")
    else()
        kettlor_add_resources(${target} RESOURCES BIN 101 "${KETTLOR_OS_IMAGE_FILE}" DEPENDS kettlor_os_image)
    endif()
endfunction()

function(kettlor_pnc_image target)
    cmake_parse_arguments(P "" "OUTPUT" "SECTION" ${ARGN})
    if(NOT P_OUTPUT OR NOT P_SECTION)
        message(FATAL_ERROR "kettlor_pnc_image(${target}): needs OUTPUT and at least one SECTION")
    endif()
    get_filename_component(_out "${P_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    get_filename_component(_dir "${_out}" DIRECTORY)
    file(MAKE_DIRECTORY "${_dir}")
    set(_args "")
    set(_inputs "")
    foreach(s IN LISTS P_SECTION)
        list(APPEND _args --section "${s}")
        if(s MATCHES "(^|,)file=([^,]+)")
            get_filename_component(_in "${CMAKE_MATCH_2}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            list(APPEND _inputs "${_in}")
        endif()
    endforeach()
    add_custom_command(OUTPUT "${_out}"
        COMMAND ${KETTLOR_PNC_COMMAND} -o "${_out}" ${_args}
        DEPENDS ${KETTLOR_PNC_DEPENDS} ${_inputs}
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        COMMENT "Building image ${P_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} DEPENDS "${_out}")
endfunction()
