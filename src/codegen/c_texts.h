// The C runtime texts of the C back end, as every generated program carries
// them: the prelude opens the file (C library headers, counted objects,
// checked arithmetic, strings, trim and case mapping, parse_int, map order,
// the Match and parse-tree records, grammar primitives); the match helpers
// follow the regex twin's texts (regex/c_texts.h) and build Match values,
// escape literals, expand templates, replace and match grammar regex atoms.
// The files under src/codegen/c/ are embedded at build time (c/texts.cmake);
// tests/unit/codegen_c_texts_test.cpp checks that the texts equal the files.
#pragma once

#include <string_view>

namespace vorn::codegen {

extern const std::string_view preludeText;       // vorn_prelude.c
extern const std::string_view matchHelpersText;  // vorn_match_helpers.c

}  // namespace vorn::codegen
