// The C twin of the regex engine, as the texts every generated program
// carries right after its C prelude, in this order: the Unicode 15.0.0
// tables, the matcher (program types, vorn_regex_find, vorn_regex_find_anchored,
// vorn_regex_next_start), and the parser and compiler (vorn_regex_compile,
// vorn_regex_compile_spliced, vorn_regex_program_free). Each text relies only
// on the prelude (standard I/O among it) and the texts before it.
// The files under src/regex/c/ are embedded at build time (c/texts.cmake);
// tests/unit/ctwin_texts_test.cpp checks that the texts equal the files.
#pragma once

#include <string_view>

namespace vorn::regex {

extern const std::string_view unicodeTablesText;  // vorn_unicode_tables.c
extern const std::string_view regexMatcherText;   // vorn_regex.c
extern const std::string_view regexCompilerText;  // vorn_regex_compile.c

}  // namespace vorn::regex
