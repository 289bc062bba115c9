vorn_unit_test(parser_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_expr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/parser_stmt_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/parser_error_test.cpp
  LIBS vorn_parser)
