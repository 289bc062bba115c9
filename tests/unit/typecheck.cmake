vorn_unit_test(typecheck_types_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_types_test.cpp LIBS vorn_typecheck)
vorn_unit_test(typecheck_module_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_module_test.cpp
  LIBS vorn_typecheck vorn_parser)
vorn_unit_test(typecheck_expr_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_expr_test.cpp
  LIBS vorn_typecheck vorn_parser)
vorn_unit_test(typecheck_stmt_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_stmt_test.cpp
  LIBS vorn_typecheck vorn_parser)
vorn_unit_test(typecheck_pattern_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_pattern_test.cpp
  LIBS vorn_typecheck vorn_parser)
# Inputs built in memory that took the checker minutes or all memory before:
# long generic chains, 200,000 named arguments or match arms, huge regex
# literals, runaway nesting. Run under a cap on address space.
vorn_unit_test(typecheck_scale_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_scale_test.cpp
  LIBS vorn_typecheck vorn_parser LABELS slow)
vorn_unit_test(typecheck_inst_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_inst_test.cpp
  LIBS vorn_typecheck vorn_parser)
vorn_unit_test(typecheck_records2_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_records2_test.cpp
  LIBS vorn_typecheck vorn_parser)
vorn_unit_test(typecheck_records3_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_records3_test.cpp
  LIBS vorn_typecheck vorn_parser)
