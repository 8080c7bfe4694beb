# engine_encipher_scripts(<target> SOURCE_DIR <dir> OUTPUT_DIR <dir> [COMPILED] [ALL] [KEY_HEX <hex>])
#
# Makes <target>, which enciphers every "*.lua" below SOURCE_DIR into the same relative path
# below OUTPUT_DIR with the script_encipher tool, so the repository keeps plain scripts and the
# build tree holds what the engine loads. COMPILED stores compiled chunks instead of source
# text; ALL adds the target to the default build.
#
# The key: KEY_HEX (for test keys only: it is written into the build files), otherwise
# ENGINE_CIPHER_KEY from the environment of the build itself, read by the tool when it runs, so
# the game's key never enters the build files. Without a key the tool writes nothing and the
# target fails. Outputs are rebuilt when a script or the tool changes, not when the key does.
function(engine_encipher_scripts target)
    cmake_parse_arguments(ARG "COMPILED;ALL" "SOURCE_DIR;OUTPUT_DIR;KEY_HEX" "" ${ARGN})
    if(NOT ARG_SOURCE_DIR OR NOT ARG_OUTPUT_DIR)
        message(FATAL_ERROR "engine_encipher_scripts: SOURCE_DIR and OUTPUT_DIR are required")
    endif()
    file(GLOB_RECURSE _scripts RELATIVE "${ARG_SOURCE_DIR}" CONFIGURE_DEPENDS "${ARG_SOURCE_DIR}/*.lua")
    set(_mode "")
    if(ARG_COMPILED)
        set(_mode --compiled)
    endif()
    set(_env "")
    if(DEFINED ARG_KEY_HEX)
        set(_env ${CMAKE_COMMAND} -E env "ENGINE_CIPHER_KEY=${ARG_KEY_HEX}")
    endif()
    set(_outputs "")
    foreach(_script IN LISTS _scripts)
        set(_out "${ARG_OUTPUT_DIR}/${_script}")
        get_filename_component(_out_dir "${_out}" DIRECTORY)
        add_custom_command(OUTPUT "${_out}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${_out_dir}"
            COMMAND ${_env} $<TARGET_FILE:script_encipher> ${_mode} --name "${_script}" "${ARG_SOURCE_DIR}/${_script}" "${_out}"
            DEPENDS "${ARG_SOURCE_DIR}/${_script}" script_encipher
            COMMENT "Enciphering ${_script}"
            VERBATIM)
        list(APPEND _outputs "${_out}")
    endforeach()
    set(_all "")
    if(ARG_ALL)
        set(_all ALL)
    endif()
    add_custom_target(${target} ${_all} DEPENDS ${_outputs})
endfunction()
