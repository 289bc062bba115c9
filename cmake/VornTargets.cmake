# vorn_library(<package> SOURCES ... [DEPS ...])
#   One static library per package: vorn_<package>, namespace vorn::<package>.
#   Headers are included as "<package>/<file>.h" from src/.
function(vorn_library pkg)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vorn_${pkg} STATIC ${L_SOURCES})
  target_include_directories(vorn_${pkg} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(L_DEPS)
    target_link_libraries(vorn_${pkg} PUBLIC ${L_DEPS})
  endif()
endfunction()
