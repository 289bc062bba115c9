vorn_unit_test(lower_apply_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_apply_test.cpp
  LIBS vorn_lower vorn_parser vorn_typecheck)
