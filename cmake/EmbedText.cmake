# vorn_embed_text(TARGET <lib> NAME <symbol> FILE <path> [NAMESPACE <ns>])
#
# Turns a text file (a C runtime text, say) into a C++ source defining
#   extern const std::string_view <ns>::<symbol>;
# and adds it to <lib>. The conversion runs at build time, so editing the text
# rebuilds the library without reconfiguring.
set(VORN_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_text_run.cmake)

function(vorn_embed_text)
  cmake_parse_arguments(E "" "TARGET;NAME;FILE;NAMESPACE" "" ${ARGN})
  get_filename_component(src ${E_FILE} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_NAME}.cpp)
  if(NOT E_NAMESPACE)
    set(E_NAMESPACE vorn)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${src} -DOUT=${out} -DNAME=${E_NAME} -DNS=${E_NAMESPACE}
            -P ${VORN_EMBED_SCRIPT}
    DEPENDS ${src} ${VORN_EMBED_SCRIPT}
    COMMENT "Embedding ${E_FILE}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${out})
endfunction()
