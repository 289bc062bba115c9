// Where in the function the lowering stands: which sub it compiles and what
// that sub returns, and the state of the constructs around the node being
// lowered (loops, inlined lambda bodies, the carrier or enum the context
// expects, the binding a concatenation may grow in place). compileSub sets
// the return shape once before the body; the statement and expression
// lowerings set the rest around the nodes they lower and restore it after,
// and every return or way out of an inlined body reads it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "codegen/ownership.h"
#include "codegen/scopes.h"
#include "codegen/types.h"

namespace vorn::codegen {

struct fnContext {
  const ast::SubDecl* sub = nullptr;  // the sub, method or lifted lambda being compiled

  // ---- return shape, set by compileSub
  std::string retCType;  // the C type the function returns
  // The program's main: whatever it gives becomes the exit status, and a
  // value of no status kind fails the program (emitOwnedReturn).
  bool isMain = false;
  // The Option or Result the function returns, when it returns one.
  std::optional<carrierInfo> retCarrier;
  // A List-returning sub: its element kind, and the inner one of a list of
  // lists.
  bool retList = false;
  ctype retListElem = kUnit, retListNested = kUnit;
  // A Map-returning sub: its value kind, and the element kind of List values.
  bool retMap = false;
  ctype retMapVal = kUnit, retMapElem = kUnit;
  // Statement lists whose tail value is the sub's own: the body, and the
  // branches of an if-expression that is such a list's tail. Only there does
  // a List or Map tail return from a List or Map sub.
  std::set<const void*> tailLists;

  // ---- the constructs around the node being lowered
  int loopDepth = 0;  // loops around the statement being lowered
  int exprDepth = 0;  // expressions being lowered around the node (expr)
  // Lambda bodies inlined around the statement being lowered: each counts a
  // level of call depth, which a return from inside them gives back too.
  int inlineFrames = 0;
  // One inlined lambda being lowered: a `return` or a failing `?` in its
  // body stores the lambda's value in `result` (named at the first such way
  // out, declared by the first value stored) and jumps to its end.
  struct inlineExit {
    std::string result;
    ctype kind = kUnit;
    bool declared = false;
    std::optional<carrierInfo> carrier;  // the lambda's result as the checker typed it
    ownership::TempMarks marks{};
    // The operands of `?`s that left before the result's carrier was known.
    std::vector<std::pair<carrierInfo, const ast::Node*>> open;
  };
  std::vector<inlineExit> inlineExits;  // innermost last
  // The carrier a bare constructor (None, Ok(..)) builds here: the return
  // type's, or the one the construct around it expects (an annotated
  // binding, an inlined lambda's result, a match's arms).
  std::optional<carrierInfo> expectCarrier;
  // The enum a parameter or an annotated binding expects: it gives a bare
  // variant of a generic enum (Nothing) its specialisation.
  std::string expectEnum;
  // The kinds an empty literal takes from where it goes (the name it is
  // bound to, or the binding's annotation); none elsewhere.
  std::optional<listRef> emptyListShape;
  std::optional<mapRef> emptyMapShape;
  // The Str local a `$s = $s ~ ...` binding's concatenation may grow in
  // place (selfAppendTarget), while that value is lowered; empty otherwise.
  std::string appendTarget;
  // The string literal whose braced piece is being lowered, if any. A
  // refusal made for want of the checker's types there is the literal's.
  const ast::StringLiteral* pieceLit = nullptr;
};

}  // namespace vorn::codegen
