// The C printer of the lowered program (src/lower/): names every slot and
// function with the back end's naming, writes each instruction as C through
// the per-type table (C type, zero, retain, release, show, equality), and
// assembles the file as the program assembly does: the runtime texts, the
// prototypes, the functions, and `main` on its sized stack.
// Tested by tests/unit/lower_print_test.cpp and, end to end, by the
// programs of tests/programs/native/.
#pragma once

#include <string>
#include <string_view>

#include "lower/lir.h"

namespace vorn::codegen {

// How values of one kind of Ty are held and treated in C. "{a}" and "{b}"
// stand for the C text of the operands. An empty text: the kind has no such
// operation (retain and release: nothing to count; show: print has no form
// for it here).
struct TyRow {
  std::string_view cType;    // of a local, parameter or result
  std::string_view zero;     // the value a local starts with
  std::string_view retain;   // statement: one more owner
  std::string_view release;  // statement: one owner less
  std::string_view show;     // expression: the Str print writes
  bool showFresh;            // show makes a new Str, which its user releases
  std::string_view equal;    // expression: 1LL when {a} equals {b}, else 0LL
};

// The row of a kind of Ty, or null for kinds no family lowers yet.
const TyRow* tyRowOf(lower::TyKind k);

// The runtime's letters for a value's shape (vorn_show): "I", "S", "MI",
// "LLS" for List[List[Str]].
std::string shapeOf(const lower::Ty* t);

// "{a}"/"{b}" in `form` replaced by `a` and `b`.
std::string fillForm(std::string_view form, std::string_view a, std::string_view b = {});

class strIntern;

// Gives every slot its C name and writes the function's C definition.
// `frameBytes` grows to the largest frame the function may take; `strs`
// collects the Str literals it names (none: a table of its own, whose
// declarations are dropped).
std::string printFunction(lower::Function& f, const lower::Program& p, long long& frameBytes,
                          strIntern* strs = nullptr);

// The whole C file of a lowered program.
std::string printProgram(lower::Program& p);

}  // namespace vorn::codegen
