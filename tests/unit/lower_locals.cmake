vorn_unit_test(lower_locals_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_locals_test.cpp
  LIBS vorn_lower vorn_parser vorn_typecheck)
