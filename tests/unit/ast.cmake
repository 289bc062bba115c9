vorn_unit_test(ast_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ast_test.cpp LIBS vorn_ast)
vorn_unit_test(ast_children_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ast_children_test.cpp LIBS vorn_parser)
