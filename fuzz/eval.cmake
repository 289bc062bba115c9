vorn_fuzzer(eval_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/eval_fuzz.cpp LIBS vorn_eval vorn_typecheck vorn_parser)
