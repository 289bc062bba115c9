// The C of grammars and parse trees in the lowered program: each grammar's
// parse functions (grammar.cpp), the
// instructions that parse, read a node's text and find a child, and the
// row of a node in the per-type table.
// Tested by tests/unit/lower_grammar_test.cpp and, end to end, by the
// grammar programs of tests/programs/native/.
#pragma once

#include <string>
#include <string_view>

#include "codegen/lir_print.h"
#include "lower/lir.h"

namespace vorn::codegen {

// A node: a pointer into its parse tree, counted on the tree; shown as
// "<bush name "text">", equal by names, texts and children.
extern const TyRow kBushRow;

// What retain and release of a carrier holding a node read: "{a}.val", or
// a Result's side its tag names, as a plain pointer (NULL when empty).
std::string bushCarrierPayload(const lower::Ty* t);

// The C statements of ParseGrammar, BushText or BushCap: `d` the slot
// written, `a` and `b` the operands' C.
std::string grammarInst(const lower::Inst& in, const lower::Program& p, const std::string& d, const std::string& a,
                        const std::string& b);

// The prototypes and parse functions of every grammar of the program.
std::string grammarDefinitions(const lower::Program& p);

}  // namespace vorn::codegen
