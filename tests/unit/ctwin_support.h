// Helpers shared by the tests and fuzz targets that run the regex engine
// beside its C twin (c/regex_twin_shim.h) or beside the reference matcher.
// Free of GoogleTest, so that the fuzz targets, built in their own tree, can
// link it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex.h"
#include "c/regex_twin_shim.h"

namespace vorn::ctwin {

// A compiled twin program, owned: freed with the twin's own allocator.
struct Twin {
  ctwin_compiled c;
  explicit Twin(const std::string& pattern) : c(ctwin_compile(pattern.c_str())) {}
  explicit Twin(ctwin_compiled compiled) : c(compiled) {}
  ~Twin() { ctwin_free(c.prog); }
  Twin(const Twin&) = delete;
  Twin& operator=(const Twin&) = delete;
  bool ok() const { return c.ok != 0; }
  std::string error() const;
};

// "pos: message", the form Twin::error gives, so that the two compare as text.
std::string formatError(const regex::SyntaxError& e);

// Spans as the shared match table writes them: "0,1 -" for one match (a
// group that did not take part is "-"), "nomatch" for none. A span that is
// neither set nor (-1, -1) keeps its numbers, so that no two differing
// results print alike.
std::string formatHost(const std::optional<regex::Match>& m);
std::string formatTwin(const ctwin_match& m);

// All matches in the table's form, " | " between them, "nomatch" for none.
// The twin has no find-all of its own: twinFindAll is the loop generated
// code runs over it.
std::string hostFindAll(const regex::Regexp& re, const std::string& s);
std::string twinFindAll(const ctwin_program* prog, const std::string& s);

// A program in the flat form ctwin_encode gives, so that the two engines'
// programs compare as one vector.
std::vector<std::int32_t> hostEncoding(const regex::Program& p);
std::vector<std::int32_t> twinEncoding(const ctwin_program* prog);

bool validUtf8(std::string_view s);

// Text the twin reads differently: invalid UTF-8 (it reads bytes leniently)
// or a NUL byte (its texts end there).
bool twinReadsDifferently(std::string_view s);

// Saved alternatives per step bound the fan-out of backtracking.
std::size_t splits(const regex::Program& p);

// Whether matching p stays cheap enough to fuzz: backtracking may take time
// exponential in the subject by design, which is not what the fuzzers look for.
bool cheapToMatch(const regex::Program& p);

// A fuzz input: a pattern, a NUL byte and a subject (empty without the NUL).
struct FuzzInput {
  std::string_view pattern;
  std::string_view subject;
};

// The input split in two; nothing when the input or its subject is too long
// to keep matching cheap.
std::optional<FuzzInput> splitFuzzInput(const std::uint8_t* data, std::size_t size);

}  // namespace vorn::ctwin
