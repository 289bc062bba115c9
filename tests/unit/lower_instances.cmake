vorn_unit_test(lower_instances_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_instances_test.cpp
  LIBS vorn_lower vorn_codegen vorn_parser vorn_typecheck)
