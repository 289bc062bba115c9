// The scans of lambdas and the names they read: which lambdas of a unit
// are lifted, which a higher-order built-in expands in place, the free
// names of a lambda and the kinds it captures them at, and how many
// arguments a body calls a parameter with. Pure functions over the tree.
// Implemented in lambdascan.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/types.h"

namespace vorn::typecheck {
class TypeInfo;
}

namespace vorn::codegen {

// One captured variable of a lifted lambda (filled by the lambda lifting).
struct captureInfo {
  std::string name;  // as written, with its sigil
  ctype kind = kInt;
  // A `mut` binding of the enclosing function: the environment holds the
  // counted cell both share, so a later rebinding on either side is seen by
  // the other, as the interpreter's shared binding is.
  bool boxed = false;
  // A class value: its key, and the members of its counted fields (a Str
  // field's name, a List field's "name.data"), each of which the
  // environment holds a reference to in a slot of its own.
  std::string classKey;
  std::vector<std::string> counted;
  // A Map of Str to scalars: the kind of its values. The environment holds
  // a copy of its own, the key and value arrays in counted slots.
  ctype mapVal = kUnit;
  // A List of scalars: the kind of its elements. The environment holds a
  // copy of its own, its array in a counted slot.
  ctype listElem = kUnit;
};

// The argument position a higher-order built-in expands in place (a lambda
// written there is never lifted), or none.
std::optional<std::size_t> inlinedLambdaIndex(const ast::CallExpr* c);
// The lambdas of one unit to lift, an enclosing lambda before those inside it.
std::vector<const ast::LambdaExpr*> collectLambdas(const ast::Program* prog);
// The sigil names a lambda reads from outside, in first-use order.
std::vector<std::string> freeVars(const ast::LambdaExpr* l);
// The kinds of those names as the checker recorded them at their uses.
std::vector<captureInfo> captureInfos(const ast::LambdaExpr* l, const std::vector<std::string>& free,
                                      const typecheck::TypeInfo* info);

std::size_t paramFuncArity(const ast::SubDecl* s, std::string_view param);
// Parameter name -> the most positional arguments the body calls it with.
Table<int> subParamFuncArities(const ast::SubDecl* s);

}  // namespace vorn::codegen
