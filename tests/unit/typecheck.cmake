vorn_unit_test(typecheck_types_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_types_test.cpp LIBS vorn_typecheck)
vorn_unit_test(typecheck_module_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_module_test.cpp
  LIBS vorn_typecheck vorn_parser)
