# The regex engine's C twin as text for the C back end: the Unicode tables,
# the matcher and the parser-and-compiler, written into every generated
# program in this order after the C prelude (declared in regex/c_texts.h).
vorn_embed_text(TARGET vorn_regex NAME unicodeTablesText
                FILE ${CMAKE_CURRENT_LIST_DIR}/vorn_unicode_tables.c NAMESPACE vorn::regex)
vorn_embed_text(TARGET vorn_regex NAME regexMatcherText
                FILE ${CMAKE_CURRENT_LIST_DIR}/vorn_regex.c NAMESPACE vorn::regex)
vorn_embed_text(TARGET vorn_regex NAME regexCompilerText
                FILE ${CMAKE_CURRENT_LIST_DIR}/vorn_regex_compile.c NAMESPACE vorn::regex)
