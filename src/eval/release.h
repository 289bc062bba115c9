// Where a block's own scope may let go of a binding: after the statement
// that mentions the name last, so that a value nothing will read again does
// not stay held while the rest of the block runs (a large text or list made
// early in `main`). Worked out once per block from its text; the evaluator
// applies it only where the block runs in a scope of its own (a scoped
// block, a function body's call scope), never at the interactive loop's
// top level, whose bindings outlive each input, nor in a loop body, whose
// scope the next pass empties anyway.
// Tested by tests/unit/eval_release_test.cpp and the release cases under
// tests/programs/eval/.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ast/ast.h"
#include "eval/env.h"

namespace vorn::eval {

// Drop the block scope's own binding of `name` once statement `after`
// (an index into the block's statements) has completed.
struct Release {
  std::uint32_t after;
  Sym name;
};

// The releases of a block, ordered by statement. A name is released only
// when it has a sigil, is not `$self` (read by `$!x` without being
// written), is never mentioned inside a lambda or a nested declaration (a
// closure may read it at any later time) and its last mention is not the
// last statement (the scope ends there anyway). A mention anywhere inside a
// statement (a nested block, a loop, a condition, an interpolation piece,
// a capture's subject) counts for that whole statement.
std::vector<Release> planReleases(const ast::Block& b);

}  // namespace vorn::eval
