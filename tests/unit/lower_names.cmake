vorn_unit_test(lower_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_names_test.cpp
  LIBS vorn_codegen vorn_lower vorn_parser vorn_typecheck)
