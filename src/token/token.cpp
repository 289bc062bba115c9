// Printed forms of positions and kinds, and the keyword lookup. The keyword
// table is constant data; lookup compares only against the entries that share
// the text's first letter.
// Tested by tests/unit/lexer_test.cpp.
#include "token/token.h"

#include <array>

namespace vorn::token {

namespace {

constexpr std::array<std::string_view, kNumKinds> kindNames = {
#define VORN_KIND_NAME(id, name) name,
    VORN_TOKEN_KINDS(VORN_KIND_NAME)
#undef VORN_KIND_NAME
};

struct Keyword {
  std::string_view text;
  Kind kind;
};

// The 25 keywords, grouped by first letter for the lookup below.
constexpr std::array<Keyword, 25> keywords = {{
    {"and", ANDKW},     {"class", CLASS},   {"else", ELSE},     {"enum", ENUM},
    {"false", FALSE},   {"for", FOR},       {"grammar", GRAMMAR}, {"has", HAS},
    {"hatch", HATCH},   {"if", IF},         {"in", IN},         {"import", IMPORT},
    {"match", MATCH},   {"mut", MUT},       {"not", NOTKW},     {"or", ORKW},
    {"pub", PUB},       {"return", RETURN}, {"regex", REGEXKW}, {"rule", RULE},
    {"sub", SUB},       {"select", SELECT}, {"true", TRUE},     {"token", TOKEN},
    {"while", WHILE},
}};

struct Bucket {
  unsigned char begin = 0, end = 0;
};

// For each lower-case first letter, the slice of `keywords` starting with it.
constexpr std::array<Bucket, 26> buckets = [] {
  std::array<Bucket, 26> b{};
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    Bucket& slot = b[keywords[i].text[0] - 'a'];
    if (slot.begin == slot.end) slot.begin = static_cast<unsigned char>(i);
    slot.end = static_cast<unsigned char>(i + 1);
  }
  return b;
}();

}  // namespace

std::string Position::String() const {
  return std::to_string(Line) + ":" + std::to_string(Col);
}

std::string_view Name(Kind k) {
  if (k < 0 || k >= kNumKinds) return {};
  return kindNames[k];
}

std::string String(Kind k) {
  if (k < 0 || k >= kNumKinds) return "Kind(" + std::to_string(static_cast<int>(k)) + ")";
  return std::string(kindNames[k]);
}

Kind LookupIdent(std::string_view text) {
  if (text.size() < 2 || text.size() > 7 || text[0] < 'a' || text[0] > 'z') return IDENT;
  const Bucket b = buckets[text[0] - 'a'];
  for (unsigned i = b.begin; i < b.end; ++i) {
    if (keywords[i].text == text) return keywords[i].kind;
  }
  return IDENT;
}

}  // namespace vorn::token
