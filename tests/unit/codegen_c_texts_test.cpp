// The embedded C runtime texts of the back end are byte for byte the files
// under src/codegen/c/, and each defines what the texts after it rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "codegen/c_texts.h"

namespace {

// A path that cannot be opened is reported here by name and gives an empty string, so the caller's
// comparison still runs.
std::string readFile(const std::string& path) {
  // Binary mode keeps line ends as they are on disk, which a byte for byte comparison needs.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool has(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

TEST(CodegenCTexts, EqualTheFiles) {
  // The macro must expand to a string literal, since it is joined to the next one at compile time.
  const std::string dir = VORN_SOURCE_DIR "/src/codegen/c/";
  EXPECT_EQ(vorn::codegen::preludeText, readFile(dir + "vorn_prelude.c"));
  EXPECT_EQ(vorn::codegen::matchHelpersText, readFile(dir + "vorn_match_helpers.c"));
  EXPECT_EQ(vorn::codegen::showText, readFile(dir + "vorn_show.c"));
}

TEST(CodegenCTexts, PreludeOpensWithTheHeadersAndDefinesWhatTheHelpersUse) {
  using vorn::codegen::preludeText;
  // The pieces join into one string, so the nine includes must follow each other in this order,
  // without even a blank line between them.
  const std::string_view includes =
      "#include <stdio.h>\n#include <stdlib.h>\n#include <stdint.h>\n#include <string.h>\n"
      "#include <math.h>\n#include <locale.h>\n#include <wchar.h>\n#include <wctype.h>\n"
      "#include <unistd.h>\n";
  EXPECT_TRUE(has(preludeText, includes));
  for (std::string_view name : {"static inline void vorn_panic(", "static inline void *vorn_alloc(", "static inline char *vorn_str_alloc(",
                                "static inline char *vorn_str_grow(", "#define VORN_HDR(", "#define VORN_KIND_STR 0",
                                "} vorn_match_t;", "static inline char *vorn_buf_append(", "#define VORN_EMPTY_STR"}) {
    EXPECT_TRUE(has(preludeText, name)) << name;
  }
  // The generated Unicode block is filled in, not just its markers.
  EXPECT_TRUE(has(preludeText, "static const int32_t vorn_uni_upper_runs[][4] = {"));
}

TEST(CodegenCTexts, MatchHelpersDefineTheirInterfaceAndNoTypes) {
  using vorn::codegen::matchHelpersText;
  // The return type is part of each text, and the open parenthesis ends the name:
  // vorn_regex_replace_engine_parts( does not satisfy the entry vorn_regex_replace_engine(.
  for (std::string_view name :
       {"static inline vorn_match_t *vorn_re_match_new(", "static inline vorn_match_t *vorn_re_match_spans(",
        "static inline const char *vorn_match_parse_int(", "static inline vorn_match_t *vorn_re_match_temp(",
        "static inline vorn_match_t *vorn_regex_match_parts_temp(", "static inline const char *vorn_regex_compile_error_message(",
        "static inline char *vorn_regex_escape_literal(", "static inline void vorn_re_buf_append(",
        "static inline void vorn_re_expand_template(", "static inline const char *vorn_regex_replace_engine(",
        "static inline const char *vorn_regex_replace_engine_parts(", "static inline int64_t vorn_peg_regex(",
        "static inline int32_t vorn_re_subject_len(", "static inline int vorn_re_find("}) {
    // A missing name does not end the loop, so one run lists them all.
    EXPECT_TRUE(has(matchHelpersText, name)) << name;
  }
  // Types such as vorn_match_t come from the prelude. The search is over plain text, so the word
  // inside a C comment would fail too.
  EXPECT_FALSE(has(matchHelpersText, "typedef"));
  EXPECT_FALSE(has(matchHelpersText, "#include"));
}

}  // namespace
