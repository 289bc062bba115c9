vorn_unit_test(lower_generics_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_generics_test.cpp
  LIBS vorn_codegen vorn_lower vorn_parser vorn_typecheck)
