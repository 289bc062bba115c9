vorn_unit_test(lower_openvar_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_openvar_test.cpp
  LIBS vorn_lower vorn_codegen vorn_parser vorn_typecheck)
