vorn_unit_test(lower_calls2_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_calls2_test.cpp
  LIBS vorn_lower vorn_parser vorn_typecheck)
