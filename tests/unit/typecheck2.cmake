vorn_unit_test(typecheck2_calls_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck2_calls_test.cpp
  LIBS vorn_typecheck vorn_parser)
vorn_unit_test(typecheck2_fields_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck2_fields_test.cpp
  LIBS vorn_typecheck vorn_parser)
vorn_unit_test(typecheck2_prelude_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck2_prelude_test.cpp
  LIBS vorn_typecheck vorn_parser)
vorn_unit_test(typecheck2_regex_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck2_regex_test.cpp
  LIBS vorn_typecheck vorn_parser)
