// The type tags of generic specialisation: tags of written annotations, the
// checker's types a specialisation can be made at, and the parameters typed
// only `Func` that make a plain sub generic. The acceptance pass decides by
// them what the back end specialises.
// Implemented in gentags.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "codegen/types.h"
#include "typecheck/types.h"

namespace vorn::typecheck {
class TypeInfo;
}

namespace vorn::codegen {

// A generic class field or parameter annotation the specialisation cannot
// hold: a Map, or a List of anything but a scalar or a type parameter.
bool unsupportedGenericAnnotation(const ast::TypeExpr* t, const std::vector<std::string>& typeParams);

// The tags ("Int", "List_Int", a class name) of a class's fields with its
// type parameters mapped to `args`; false when an argument or a field has
// none.
std::pair<std::vector<std::string>, bool> fieldTagsFor(const ast::ClassDecl* c, const std::vector<ast::TypeExpr*>& args);

// ---- checker types
// Whether a specialisation can be made at the checker's type: a scalar
// (Unit too for a `result`), a class or an enum, and an Option, Result,
// List or Map of scalars (a Map's keys Str).
bool specializable(const typecheck::Type* t, bool result = false);
bool typeHasOpenParams(const typecheck::Type* t);

// A parameter typed only `Func`, or unannotated and called with arguments:
// the kinds of the function it is given are known at each call alone.
bool openFuncParam(const ast::SubDecl* s, const ast::Param* p);
// A plain sub with such a parameter, compiled once per signature of the
// functions its callers give it, like a generic sub.
bool openFuncSub(const ast::SubDecl* s);

// The function type `given` (the checker's record of an argument) for the
// parameter `p` of the plain sub `decl`, which the sub takes as `Func`, with
// the parts the checker left open filled from the body's calls of it, else
// from the annotation `Func[P..., R]` (`info`: the sub's module's).
const typecheck::Type* filledGivenFunc(const typecheck::Type* given, const ast::SubDecl* decl, const ast::Param* p,
                                       const typecheck::TypeInfo* info);

}  // namespace vorn::codegen
