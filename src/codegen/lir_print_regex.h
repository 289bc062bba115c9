// The C of the regex family's instructions: `replace`, `~~` (an Option
// of a Match), a Match's text, groups and named captures, Regex.compile (a
// Result of a Regex or the engine's message) and the loop of replace_with,
// which finds every match of the subject once, measured once, and appends
// the callback's text in each accepted match's place (an empty match where
// the one before ended is skipped, as the interpreter skips it).
// Tested by tests/unit/lower_regex_test.cpp and the regex programs of
// tests/programs/native/.
#pragma once

#include <string>
#include <vector>

#include "codegen/emitter.h"
#include "lower/lir.h"

namespace vorn::codegen {

// The C text of one instruction's operands.
struct RegexOperands {
  std::string dst, a, b;
  std::vector<std::string> args;
};

class RegexPrinter {
 public:
  // Whether `in` is one of the instructions printed here; its C is written
  // to `e` when it is.
  bool print(const lower::Inst& in, const lower::Program& p, const RegexOperands& o, emitter& e);

 private:
  // The state of an open replace_with loop, from ReplaceWithInit to
  // ReplaceWithDone; loops nest when a callback replaces too.
  struct Loop {
    std::string prog, pos, slen, pre, last, cap, len, out, start, end, acc;
    bool spliced = false;
  };
  std::vector<Loop> loops_;
};

}  // namespace vorn::codegen
