// The lowering's entry point: a checked program to the instruction list of
// lir.h, ownership included, or the reason it stops: a refusal the
// acceptance pass decided, or a form not built yet, which the build refuses
// naming it (see README.md). One node outside the families built here stops
// the whole program.
// Tested by tests/unit/lower_test.cpp and, end to end, by the native cases
// of tests/programs/.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "codegen/refusals.h"
#include "lower/lir.h"
#include "lower/ty.h"
#include "typecheck/info.h"

namespace vorn::lower {

struct Verdict;  // accept.h

// Why the lowering does not take a program: the node it stopped at (null
// for the program as a whole) and a short reason.
struct Declined {
  const ast::Node* at = nullptr;
  std::string why;
  // Set when the program is refused, not declined: the lowering took every
  // node it met but those the acceptance pass refuses, and this is the
  // first of those refusals in the compile order, which the build reports.
  std::optional<codegen::Refused> refused = std::nullopt;
  // "L:C: why", or the reason alone; a refusal's message.
  std::string String() const;
};

// An imported module as the build loaded it: its key (the import path, its
// segments joined by "::"), its tree and its check.
struct ModuleIn {
  std::string key;
  const ast::Program* prog = nullptr;
  const typecheck::TypeInfo* info = nullptr;
};

// Lowers the root program whose check gave `info`, with every module the
// build loaded for it. Every sub that is not generic is lowered once; a
// generic sub once per distinct substitution the calls reaching it from
// main give it (a worklist, see README.md). Every Ty of the result lives
// in `tys`. It obeys the acceptance pass's verdict on the same program
// (Accept, accept.h), refusing in the compile order (README.md): the
// verdict's first refusal at once, the one of local names once every
// function is lowered, and of the refusals at nodes the ones the lowering
// reaches, the one met first in that order (a node it never reaches, such
// as one in a generic sub nothing instantiates, refuses nothing).
std::expected<Program, Declined> LowerProgram(const ast::Program* prog, const typecheck::TypeInfo* info,
                                              TyTable& tys, const std::vector<ModuleIn>& modules,
                                              const Verdict& verdict);

// The ownership pass: inserts the Retain and Release instructions the
// values' kinds need (own.cpp). Run by LowerProgram; exposed for tests.
void PlaceOwnership(Function& f);
// The first slot whose fresh reference two operands take (each fresh value
// has one user, which releases it or passes it on), or -1. PlaceOwnership
// asserts there is none.
int FreshUsedTwice(const Function& f);

// Whether values of the type carry a reference count, so that the ownership
// pass must account for them.
bool Counted(const Ty* t);
// Whether a Func Ty is one a closure the back end builds can have: parameters
// Int, Float, Bool or Str, a result of those, Unit, or such a function
// value (a lambda yielding a lambda) (closure.cpp).
bool FuncValueTy(const Ty* t);
// Whether a Func Ty is a replace_with callback's, Func[Match, Str]: held
// and rebound by name and called by replace_with only (closure.cpp).
bool MatchCallbackTy(const Ty* t);
// A FuncValueTy whose result is no function: the only functions the back
// end passes to a sub, gives from one, or specialises a sub for.
bool FlatFuncTy(const Ty* t);
// Whether showing a value of the type (Op::Show) makes a fresh Str, or
// gives an immortal one.
bool ShowMakesFresh(const Ty* t);

}  // namespace vorn::lower
