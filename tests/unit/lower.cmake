vorn_unit_test(lower_ty_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_ty_test.cpp LIBS vorn_lower vorn_typecheck)
vorn_unit_test(lower_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_test.cpp
  LIBS vorn_lower vorn_parser vorn_typecheck)
vorn_unit_test(lower_print_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_print_test.cpp
  LIBS vorn_codegen vorn_lower vorn_parser vorn_typecheck)
vorn_unit_test(lower_carrier_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_carrier_test.cpp
  LIBS vorn_codegen vorn_lower vorn_parser vorn_typecheck)
vorn_unit_test(lower_enum_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_enum_test.cpp
  LIBS vorn_lower vorn_parser vorn_typecheck)
