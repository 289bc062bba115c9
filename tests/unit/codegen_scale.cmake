# Programs built in memory, far larger than the generator writes, that took
# a pass of the back end minutes before. Run under a cap on address space.
vorn_unit_test(codegen_scale_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_scale_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck LABELS slow)
