vorn_unit_test(prelude_builtins_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/prelude_builtins_test.cpp LIBS vorn_prelude)
