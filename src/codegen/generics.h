// Generic specialisation: the records of specialised subs and methods, the
// type tags their keys and names are built from, the clones of generic
// classes, and the collection passes that find every specialisation the
// program needs before any body is compiled. Implemented in generics.cpp
// (clones, finders) and genscan.cpp (the collection passes); the tags are
// gentags.h's.
// Tested by tests/unit/codegen_generics_test.cpp and the native programs
// under tests/programs/native/generic*.vorn.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "codegen/astwalk.h"
#include "codegen/cgen.h"
#include "codegen/gentags.h"
#include "typecheck/types.h"

namespace vorn::codegen {

// One specialisation of a generic sub or method. `sub` is a copy of
// `origin` that shares its body; `calls` maps call nodes of that shared body
// to the specialisations they reach from this copy (filled by the worklist).
struct genericSubSpec {
  std::string key;
  std::string moduleAlias;
  std::string className;
  std::string enumName;
  const ast::SubDecl* origin = nullptr;
  ast::SubDecl* sub = nullptr;
  std::string cName;
  typecheck::Bindings bindings;
  std::unordered_map<const ast::Node*, genericSubSpec*> calls;
  Table<funcValueSig> funcParams;
  const typecheck::Type* ret = nullptr;
};

using SpecPtr = std::shared_ptr<genericSubSpec>;
// The type of an expression, or null.
using Typer = std::function<const typecheck::Type*(const ast::Node*)>;

// The program-wide tables the finders read; clones of generic classes are
// added to `classes` as annotations name them.
struct VariantTemplate;
struct SpecTables {
  const Table<ast::SubDecl*>* subs = nullptr;
  Table<ast::ClassDecl*>* classes = nullptr;
  Table<ast::EnumDecl*>* enums = nullptr;
  const Table<const typecheck::TypeInfo*>* infos = nullptr;
  const Table<VariantTemplate>* variantTemplates = nullptr;
  const ImportKeys* imports = nullptr;
  // The string literal whose braced piece holds the calls being resolved,
  // if any: a call refused for want of its arguments' types there is
  // refused at the literal.
  const ast::StringLiteral* pieceLit = nullptr;
  const typecheck::TypeInfo* info(std::string_view alias) const;
  // The module key a qualified name written in the unit `alias` names.
  std::string moduleKey(std::string_view alias, const std::string& written) const {
    return importedModuleKey(imports, alias, written);
  }
};

// ---- annotations, tags and clones (the tags: gentags.h)

bool bindTypeParamsFromAnnotation(const ast::TypeExpr* generic, ast::TypeExpr* concrete,
                                  const std::vector<std::string>& typeParams, Substitution& table);
std::string joinTags(const std::vector<std::string>& tags);

ast::ClassDecl* cloneClassDeclForSpec(const ast::ClassDecl* c, const Substitution& table,
                                      const std::vector<std::string>& tags);
// A rewriter of the (substituted) parameter and result annotations of a
// clone's methods.
using Rewriter = std::function<ast::TypeExpr*(ast::TypeExpr*)>;
ast::ClassDecl* cloneClassDeclForSpecWithFlatten(const ast::ClassDecl* c, const Substitution& table,
                                                 const std::vector<std::string>& tags, const Rewriter& rewrite);
ast::EnumDecl* cloneEnumDeclForSpec(const ast::EnumDecl* e, const Substitution& table,
                                    const std::vector<std::string>& tags);
// Name__Int_Str up to the first "__", with the module part kept.
std::string genericOwnerTemplateKey(std::string_view name);


// ---- checker types
// The class-key tag of a checker type (List_Int, not List_int).
MonoType monoTypeExprTag(const typecheck::Type* t);
const typecheck::Type* typecheckTypeFromCType(ctype k);
// The type of a scalar literal, or of a non-empty list or map literal by its
// first element (typed with `typer`); null for anything else.
const typecheck::Type* literalType(const ast::Node* e, const Typer& typer);

// ---- finders: the specialisation a call needs, null when the call is not
// one the finder handles; a call it handles but cannot specialise is refused.
SpecPtr genericSubSpecForCall(const ast::CallExpr* c, std::string_view alias, const SpecTables& t);
SpecPtr genericSubSpecForBodyCall(const ast::CallExpr* c, const genericSubSpec& outer, const SpecTables& t);
// The checker's result type of a call of a plain (not generic) sub, for
// calls the checker never saw: the pieces of an interpolation.
const typecheck::Type* plainSubCallType(const ast::CallExpr* c, std::string_view alias, const SpecTables& t);
SpecPtr genericSubSpecForFreshCall(const ast::CallExpr* c, std::string_view alias, const Typer& typer,
                                  const SpecTables& t);
SpecPtr genericSubSpecForMethodCall(const ast::CallExpr* c, std::string_view alias, const Typer& typer,
                                   const SpecTables& t);
SpecPtr genericMethodSpecForCall(const ast::CallExpr* c, std::string_view alias, const Typer& typer,
                                const SpecTables& t);


// What the template's type parameters stand for in one of its clones, a
// class or an enum (empty when the two are the same).
typecheck::Bindings ownerSpecBindings(const std::string& tmpl, const std::string& owner, const SpecTables& t);

// The class specialisation a construction denotes, when it exists.
const typecheck::Type* genericClassSpecTypeForCall(const ast::CallExpr* c, std::string_view alias,
                                                   const ImportKeys* imports,
                                                   const Table<ast::ClassDecl*>& classes, const Typer& typer);

// ---- collection passes (genscan.cpp)
struct SpecUnit {
  std::string alias;
  ast::Program* prog;
};

// A variant of a generic enum: enum key, enum and variant.
struct VariantTemplate {
  std::string enumKey;
  const ast::EnumDecl* decl;
  const ast::VariantDecl* variant;
};
// The variant a bare name denotes, as the interpreter's scopes decide: in
// each unit the enum declared last with a variant of that name wins. Keyed
// by qualifyModuleName(unit alias, variant name), and holding the variants
// of generic enums only: a name a plain enum's variant wins is absent.
using VariantTemplates = Table<VariantTemplate>;
VariantTemplates genericEnumVariantTemplates(const std::vector<SpecUnit>& units);
// The template a construction in the unit of `alias` names: a bare variant
// name, or one qualified by its module.
const VariantTemplate* variantTemplateFor(const ast::CallExpr* c, std::string_view alias, const ImportKeys* imports,
                                          const VariantTemplates& templates);
// The template a bare variant name in the unit of `alias` names.
const VariantTemplate* variantTemplateNamed(std::string_view name, std::string_view alias,
                                            const VariantTemplates& templates);
// Refuses a variant of a generic enum whose instance nothing tells.
[[noreturn]] void refuseUntypedVariant(const ast::Node* at, const VariantTemplate& t, std::string_view variant);
// The enum specialisation a variant construction denotes, when it exists.
const typecheck::Type* genericEnumSpecTypeForCall(const ast::CallExpr* c, std::string_view alias,
                                                  const ImportKeys* imports,
                                                  const VariantTemplates& templates,
                                                  const Table<ast::EnumDecl*>& enums, const Typer& typer);

// Enum specialisations from variant constructions typed by the checker's
// call signatures, keyed Enum__Tag_Tag; the caller enters them in its enum
// table in key order and lays them out as plain enums.
Table<ast::EnumDecl*> collectGenericEnumSpecs(const std::vector<SpecUnit>& units, const SpecTables& t);

// Class specialisations from constructions with named field values.
void collectGenericClassSpecs(const std::vector<SpecUnit>& units, const SpecTables& t);
// The rewriter of the method annotations of the clones that pass makes.
Rewriter genericClassAnnotationFlattener(std::string_view alias, const SpecTables& t);

// Annotations of plain (non-generic) code that name instantiations of
// generic classes or enums are rewritten in place to the specialisation's
// key; class clones go to the classes table, enum clones to `enumSpecs`.
void flattenDeclaredInstantiations(const std::vector<SpecUnit>& units, const SpecTables& t,
                                   Table<ast::EnumDecl*>& enumSpecs);

struct SubSpecs {
  std::vector<SpecPtr> list;  // by key
  std::unordered_map<const ast::Node*, genericSubSpec*> calls;
};
SubSpecs collectGenericSubSpecs(const std::vector<SpecUnit>& units, const SpecTables& t);

}  // namespace vorn::codegen
