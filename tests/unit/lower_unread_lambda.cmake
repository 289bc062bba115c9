vorn_unit_test(lower_unread_lambda_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_unread_lambda_test.cpp
  LIBS vorn_lower vorn_codegen vorn_parser vorn_typecheck)
