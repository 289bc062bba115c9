vorn_fuzzer(typecheck_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_fuzz.cpp LIBS vorn_typecheck vorn_parser)
