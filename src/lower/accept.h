// The acceptance pass: decides, before any C is written, what the back end
// refuses in a checked program. It reads the tree and the checker's records
// only; the lowering no longer decides the rules it covers. A rule whose
// decision needs what only the lowering knows (the C kinds it chose, the
// specialisations it made) is still refused where the lowering meets it.
//
// A build reports the first refusal it meets, and while some rules are
// still the lowering's, which comes first depends on where the lowering
// meets each. So the verdict says where each refusal belongs: the ones the
// build met before building any table are refused at once, without
// lowering anything; those of local C names once the program-wide tables
// stand; and those inside bodies where the lowering reaches their node,
// which also keeps code the lowering never compiles (a generic sub nothing
// specialises) from being refused. Both lowerings apply it: the older one
// throws each where it meets it (codegen/build.cpp), the new one notes
// each it reaches and reports the one the older would meet first
// (README.md, Refusing).
// Tested by tests/unit/lower_accept_test.cpp and the refusal examples of
// tests/unit/codegen_refusal_rules_test.cpp.
#pragma once

#include <optional>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "codegen/codegen.h"
#include "codegen/refusals.h"

namespace vorn::typecheck {
class TypeInfo;
}

namespace vorn::lower {

struct Verdict {
  // Refused before anything is lowered: `main`, literal bytes, the names
  // of specialisations, enum payloads, grammars.
  std::optional<codegen::Refused> first;
  // Refused once the C names of subs and types are claimed: two locals of
  // one function with one C name.
  std::optional<codegen::Refused> localNames;
  // Refused where the lowering reaches the node: a call, a range, a regex
  // literal, a `~~`, a match arm, a name, a field, a literal pattern; and
  // a class where the C names of types are claimed.
  std::unordered_map<const ast::Node*, codegen::Refused> atNode;
  // Of a node refused once some of its operands are computed, those
  // operands, in the order the lowering computes them (a method call's
  // receiver and the arguments before the one refused). A refused node
  // without an entry computes none, except `~~` (its left) and `==`/`!=`
  // (both sides).
  std::unordered_map<const ast::Node*, std::vector<const ast::Node*>> before;
  // Refused with the file's sections, once every body is compiled, by the
  // declaration a section lays out (an enum whose payload position holds an
  // enum and another kind), in the order the sections meet them. The older
  // lowering may meet one in a body first, where a value of its type is
  // made or taken apart, with the same message and position.
  std::vector<std::pair<const ast::Node*, codegen::Refused>> sections;
  // Lambdas whose function the build never compiles, as a refusal in the
  // sub that makes them stops it before: those capturing nothing one of
  // whose calls there is refused for an argument of another type than the
  // Int a parameter the checker left open is built as, and those made
  // after a binding refused for a name they capture. A lambda's function
  // is compiled after every sub, and nothing in it is met first.
  std::unordered_set<const ast::Node*> unmade;
  // Lambdas capturing nothing, bound to a name the sub only calls, whose
  // function the older lowering refuses at the first node it computes: a
  // parameter the checker left open, built as an Int, given to an
  // operator with a Str or a Float or to a row taking a Str. That function
  // is compiled after every sub; the new lowering makes none of it.
  std::unordered_map<const ast::Node*, codegen::Refused> openBodies;
  // The bindings of a flat map or list the sub binds again, whose closure
  // is refused: the older lowering keeps the name outside any cell.
  std::unordered_set<const ast::Node*> uncelled;
};

// The verdict on the root module and its imports (dependencies first, as
// GenerateCMulti takes them).
Verdict Accept(const ast::Program* root, const typecheck::TypeInfo* rootInfo,
               const std::vector<codegen::Module>& modules);

}  // namespace vorn::lower
