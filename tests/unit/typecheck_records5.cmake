vorn_unit_test(typecheck_records5_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_records5_test.cpp
  LIBS vorn_typecheck vorn_parser)
