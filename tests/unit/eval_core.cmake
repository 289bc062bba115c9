# The evaluator core: scopes, failure texts, module and match values, in-place updates.
vorn_unit_test(eval_core_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eval_core_test.cpp LIBS vorn_eval vorn_parser)
vorn_unit_test(eval_release_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/eval_release_test.cpp LIBS vorn_eval vorn_parser)
