vorn_unit_test(lower_genenum_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_genenum_test.cpp
  LIBS vorn_lower vorn_parser vorn_typecheck)
