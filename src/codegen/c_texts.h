// The C runtime texts of the C back end, as every generated program carries
// them: the prelude opens the file (C library headers, counted objects,
// checked arithmetic, strings, trim and case mapping, parse_int, map order,
// the Match and parse-tree records, grammar primitives); the match helpers
// follow the regex twin's texts (regex/c_texts.h) and build Match values,
// escape literals, expand templates, replace and match grammar regex atoms;
// the show texts close the runtime: the printed form of Lists and Maps
// (vorn_show over a shape string) and quoting, which reads the twin's
// Unicode categories.
//
// Emitted loops over all matches of a subject S measure it once and search
// with the length, so that they stay linear in the subject:
//   int32_t vorn_re_subject_len(const char* S)   (panics "regex subject too
//       long" when the 32-bit offsets, and the length + 1 a loop steps to
//       after an empty match at the end, would not fit)
//   int vorn_re_find(prog, S, SLEN, POS, &M)   (vorn_regex_find with the
//       length given, into the record M: 1 when it matched)
// The files under src/codegen/c/ are embedded at build time (c/texts.cmake);
// tests/unit/codegen_c_texts_test.cpp checks that the texts equal the files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::codegen {

extern const std::string_view preludeText;       // vorn_prelude.c
extern const std::string_view matchHelpersText;  // vorn_match_helpers.c
extern const std::string_view showText;          // vorn_show.c

// A generated C file's opening: every runtime text in the order above, the
// regex twin's between the prelude and the match helpers, with room
// reserved for `rest` more bytes of the program's own C.
std::string runtimeOpening(std::size_t rest);
// The file's closing C `main`: it runs vf_main on a stack of at least the
// least a level of calls is given, or `frameBytes` when the program's
// largest frame needs more.
std::string cMain(long long frameBytes);

}  // namespace vorn::codegen
