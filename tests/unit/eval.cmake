vorn_unit_test(eval_value_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eval_value_test.cpp LIBS vorn_eval vorn_parser)
vorn_unit_test(eval_prelude_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eval_prelude_test.cpp LIBS vorn_eval vorn_parser vorn_regex)
vorn_unit_test(eval_calls_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eval_calls_test.cpp LIBS vorn_eval vorn_parser)
vorn_unit_test(eval_grammar_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eval_grammar_test.cpp LIBS vorn_eval vorn_parser)
