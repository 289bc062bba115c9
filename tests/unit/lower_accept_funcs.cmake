vorn_unit_test(lower_accept_funcs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_accept_funcs_test.cpp
  LIBS vorn_lower vorn_codegen vorn_parser vorn_typecheck)
