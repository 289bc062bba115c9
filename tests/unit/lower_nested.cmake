vorn_unit_test(lower_nested_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_nested_test.cpp
  LIBS vorn_codegen vorn_lower vorn_parser vorn_typecheck)
