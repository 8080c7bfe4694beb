# engine_shader_package(<target> MANIFEST <file> OUTPUT <file> [ALL])
#
# Makes <target>, which writes the shader package OUTPUT from MANIFEST and the GLSL sources in
# the manifest's folder with the shader_package_tool. The package is rebuilt when the manifest,
# a source in its folder or the tool changes.
function(engine_shader_package target)
    cmake_parse_arguments(ARG "ALL" "MANIFEST;OUTPUT" "" ${ARGN})
    if(NOT ARG_MANIFEST OR NOT ARG_OUTPUT)
        message(FATAL_ERROR "engine_shader_package: MANIFEST and OUTPUT are required")
    endif()
    get_filename_component(_folder "${ARG_MANIFEST}" DIRECTORY)
    file(GLOB _sources CONFIGURE_DEPENDS "${_folder}/*.vert" "${_folder}/*.frag" "${_folder}/*.geom"
        "${_folder}/*.comp" "${_folder}/*.glsl")
    get_filename_component(_out_dir "${ARG_OUTPUT}" DIRECTORY)
    add_custom_command(OUTPUT "${ARG_OUTPUT}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${_out_dir}"
        COMMAND $<TARGET_FILE:shader_package_tool> "${ARG_MANIFEST}" "${ARG_OUTPUT}"
        DEPENDS "${ARG_MANIFEST}" ${_sources} shader_package_tool
        COMMENT "Writing shader package ${ARG_OUTPUT}"
        VERBATIM)
    set(_all "")
    if(ARG_ALL)
        set(_all ALL)
    endif()
    add_custom_target(${target} ${_all} DEPENDS "${ARG_OUTPUT}")
endfunction()
