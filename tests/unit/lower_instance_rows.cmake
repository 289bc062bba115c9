vorn_unit_test(lower_instance_rows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_instance_rows_test.cpp
  LIBS vorn_lower vorn_codegen vorn_parser vorn_typecheck)
