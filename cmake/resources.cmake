# velnor_embed_resource(<target> TYPE <type> ID <n> FILE <path>)
#
# Compiles the bytes of <path> into <target> as resource <type> <n> (for
# example REGISTRY 101 or TYPELIB 1). The generated source registers the
# bytes with the COM runtime when the module loads and removes them when it
# unloads, so FindResourceA on the module finds them. <target> must link
# velnor_com. The source is regenerated whenever the file changes.
set(VELNOR_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resource.cmake)

function(velnor_embed_resource target)
  cmake_parse_arguments(R "" "TYPE;ID;FILE" "" ${ARGN})
  if(NOT R_TYPE OR NOT R_ID OR NOT R_FILE)
    message(FATAL_ERROR "velnor_embed_resource(${target}): TYPE, ID and FILE are required")
  endif()
  if(NOT R_ID MATCHES "^[0-9]+$" OR R_ID GREATER 65535)
    message(FATAL_ERROR "velnor_embed_resource(${target}): ID must be a number 0..65535")
  endif()
  if(NOT R_TYPE MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "velnor_embed_resource(${target}): TYPE must be a plain name")
  endif()
  get_filename_component(input ${R_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/velnor_resources/${target}_${R_TYPE}_${R_ID}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DTYPE=${R_TYPE} -DID=${R_ID}
            -P ${VELNOR_EMBED_SCRIPT}
    DEPENDS ${input} ${VELNOR_EMBED_SCRIPT}
    COMMENT "Embedding ${R_TYPE} ${R_ID} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
