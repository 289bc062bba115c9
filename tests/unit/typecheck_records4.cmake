vorn_unit_test(typecheck_records4_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_records4_test.cpp
  LIBS vorn_typecheck vorn_parser)
