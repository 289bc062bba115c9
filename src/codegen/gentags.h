// The type tags of generic specialisation: tags of written annotations and
// of the checker's types, substitution of type parameters in annotations,
// and the parameters typed only `Func` that make a plain sub generic. The
// acceptance pass decides by them what the older lowering specialises.
// Implemented in gentags.cpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "codegen/types.h"
#include "typecheck/types.h"

namespace vorn::codegen {

// "Int", "List_Int", a class name, a type parameter; nothing for the rest.
std::pair<std::string, bool> typeExprSpecTag(const ast::TypeExpr* t);
using Substitution = Table<ast::TypeExpr*>;
ast::TypeExpr* substituteTypeExpr(ast::TypeExpr* t, const Substitution& table);
bool unsupportedGenericAnnotation(const ast::TypeExpr* t, const std::vector<std::string>& typeParams);

// The tags of a class's fields with its type parameters mapped to `args`;
// false when an argument or a field has none.
std::pair<std::vector<std::string>, bool> fieldTagsFor(const ast::ClassDecl* c, const std::vector<ast::TypeExpr*>& args);

ast::TypeExpr* bareTypeExpr(std::string name);

// ---- checker types and annotations
struct MonoType {
  ast::TypeExpr* ann = nullptr;
  std::string tag;
  bool found = false;
};
MonoType monoSpecializeType(const typecheck::Type* t, bool result);
const typecheck::Type* typecheckTypeFromTypeExpr(const ast::TypeExpr* t);
bool typeHasOpenParams(const typecheck::Type* t);

// A parameter typed only `Func`, or unannotated and called with arguments:
// the kinds of the function it is given are known at each call alone.
bool openFuncParam(const ast::SubDecl* s, const ast::Param* p);
// A plain sub with such a parameter, compiled once per signature of the
// functions its callers give it, like a generic sub.
bool openFuncSub(const ast::SubDecl* s);

const typecheck::Type* deriveGenericFunctionParamType(const ast::SubDecl* decl, std::string_view param,
                                                      const typecheck::Bindings& bindings, const typecheck::Type* ret,
                                                      const typecheck::TypeInfo* info);
// The function type `given` (the checker's record of an argument) for the
// parameter `p` of the plain sub `decl`, which the sub takes as `Func`, with
// the parts the checker left open filled from the body's calls of it, else
// from the annotation `Func[P..., R]` (`info`: the sub's module's).
const typecheck::Type* filledGivenFunc(const typecheck::Type* given, const ast::SubDecl* decl, const ast::Param* p,
                                       const typecheck::TypeInfo* info);

// Whether `n` is one of the type parameters.
bool isTypeParamName(std::string_view n, const std::vector<std::string>& params);
// The scalar name of a checker primitive Int, Float, Str or Bool; empty for
// any other type.
std::string_view payloadName(const typecheck::Type* t);

}  // namespace vorn::codegen
