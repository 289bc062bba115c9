vorn_unit_test(typecheck_records6_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_records6_test.cpp
  LIBS vorn_typecheck vorn_parser)
