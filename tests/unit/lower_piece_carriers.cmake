vorn_unit_test(lower_piece_carriers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_piece_carriers_test.cpp
  LIBS vorn_lower vorn_codegen vorn_parser vorn_typecheck)
