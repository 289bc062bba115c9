vorn_unit_test(lower_pieces3_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_pieces3_test.cpp
  LIBS vorn_lower vorn_parser vorn_typecheck)
