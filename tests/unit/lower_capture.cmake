vorn_unit_test(lower_capture_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_capture_test.cpp
  LIBS vorn_codegen vorn_lower vorn_parser vorn_typecheck)
