// The embedded C texts of the regex twin are byte for byte the files under
// src/regex/c/, in the order a generated program carries them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "regex/c_texts.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CTwinTexts, EqualTheFiles) {
  const std::string dir = VORN_SOURCE_DIR "/src/regex/c/";
  EXPECT_EQ(vorn::regex::unicodeTablesText, readFile(dir + "vorn_unicode_tables.c"));
  EXPECT_EQ(vorn::regex::regexMatcherText, readFile(dir + "vorn_regex.c"));
  EXPECT_EQ(vorn::regex::regexCompilerText, readFile(dir + "vorn_regex_compile.c"));
}

TEST(CTwinTexts, EachTextDefinesWhatTheNextUses) {
  using vorn::regex::regexCompilerText;
  using vorn::regex::regexMatcherText;
  using vorn::regex::unicodeTablesText;
  EXPECT_NE(unicodeTablesText.find("int32_t vorn_simple_fold(int32_t r)"), std::string_view::npos);
  EXPECT_NE(regexMatcherText.find("static inline vorn_regex_match_t vorn_regex_find("), std::string_view::npos);
  EXPECT_NE(regexMatcherText.find("static inline int32_t vorn_regex_next_start("), std::string_view::npos);
  EXPECT_NE(regexCompilerText.find("static inline vorn_regex_compile_result_t vorn_regex_compile_spliced("),
            std::string_view::npos);
  EXPECT_NE(regexCompilerText.find("static inline void vorn_regex_program_free("), std::string_view::npos);
  // The compiler text leans on the matcher's reader and types, never the reverse.
  EXPECT_EQ(regexMatcherText.find("vorn_rec_"), std::string_view::npos);
}

}  // namespace
