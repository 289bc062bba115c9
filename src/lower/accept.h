// The acceptance pass: decides, before any C is written, what the back end
// refuses in a checked program. It reads the tree and the checker's records
// only; the lowering decides no refusal, and refuses as "not built yet"
// what it cannot build and the pass did not refuse.
//
// A build reports the first refusal in the compile order (README.md,
// Refusing), so the verdict says where each refusal belongs: the ones met
// before any body are refused at once, without lowering anything; those of
// local C names once the program-wide names stand; and those inside bodies
// where the lowering reaches their node, which also keeps code that is
// never compiled (a generic sub nothing instantiates) from being refused.
// Tested by tests/unit/lower_accept_test.cpp and the refusal examples of
// tests/unit/codegen_refusal_rules_test.cpp.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "codegen/codegen.h"
#include "codegen/refusals.h"
#include "typecheck/types.h"

namespace vorn::typecheck {
class TypeInfo;
struct Type;
}

namespace vorn::lower {

struct Verdict {
  // Refused before anything is lowered: `main`, literal bytes, the names
  // of specialisations, enum payloads, grammars.
  std::optional<codegen::Refused> first;
  // Refused as the C names of functions are claimed, before the types'
  // names: two subs, or a lambda's function and a sub, of one C name.
  std::optional<codegen::Refused> lambdaNames;
  // Refused once the C names of subs and types are claimed: two locals of
  // one function with one C name.
  std::optional<codegen::Refused> localNames;
  // Refused where the lowering reaches the node: a call, a range, a regex
  // literal, a `~~`, a match arm, a name, a field, a literal pattern, a
  // binding, a return; a sub where its compilation starts; and a class
  // where the C names of types are claimed.
  std::unordered_map<const ast::Node*, codegen::Refused> atNode;
  // Of a node refused once some of its operands are computed, those
  // operands, in the order the lowering computes them (a method call's
  // receiver and the arguments before the one refused, print's argument, a
  // binding's value). A refused node without an entry computes none, except
  // `~~` (its left), `==`/`!=` (both sides) and a return (its value).
  std::unordered_map<const ast::Node*, std::vector<const ast::Node*>> before;
  // Refused with the file's sections, once every body is compiled, by the
  // declaration a section lays out (an enum whose payload position holds an
  // enum and another kind), in the order the sections meet them. The
  // lowering may meet one in a body first, where a value of its type is
  // made or taken apart, with the same message and position.
  std::vector<std::pair<const ast::Node*, codegen::Refused>> sections;
  // Refused where a copy of a generic sub reaches the node (in the sub's
  // body or a lambda's there), for the copies each entry names by what
  // their type parameters stand for: the text of a class the sections
  // refuse, asked for by print or a piece whose type is a type parameter
  // the copy gives that class. In the order the copies are found.
  struct CopyRefusal {
    const ast::SubDecl* sub;
    typecheck::Bindings bound;
    codegen::Refused refused;
  };
  std::unordered_map<const ast::Node*, std::vector<CopyRefusal>> inCopies;
  // Of each generic enum, what its instances' payload positions hold: an
  // instance is laid out per arguments (each Int, Float, Bool, Str or an
  // enum that is not generic), and one whose position holds an enum by
  // value and another kind is refused (mixedPayload), where a body first
  // lays it out, else with the sections. Per position, the type parameters
  // its payloads name, and the arguments of those that mix it; an enum of
  // more such arguments than the pass tries is untold, and an instance of
  // it that mixes a position is not built.
  struct EnumArg {
    std::string_view prim;             // "Int", "Float", "Bool", "Str"
    const ast::Node* decl = nullptr;   // else an enum's declaration
    auto operator<=>(const EnumArg&) const = default;
  };
  struct InstanceMixes {
    bool untold = false;
    std::vector<std::vector<std::size_t>> params;
    std::map<std::pair<std::size_t, std::vector<EnumArg>>, codegen::Refused> mixed;
  };
  std::unordered_map<const ast::Node*, InstanceMixes> instanceMixes;
  // Of a sub copied per call (generic, or taking a function its callers
  // give) whose body ends in a call of a function parameter, the copies a
  // call makes that end in a value of another of Int, Float and Str than
  // their result: by the sub, the result's and the value's kinds and the
  // refusal (copyResult), met where such a copy is compiled.
  struct CopyResult {
    std::string want, got;
    codegen::Refused refused;
  };
  std::unordered_map<const ast::Node*, std::vector<CopyResult>> copyResults;
  // Refused once every branch is compiled: an if or a match whose branches
  // the build gives different C kinds (one ends in a call of a generic
  // class's sub without a result type, which it takes for an Int); and a
  // sort_by by keys the build cannot sort, once its receiver and its
  // lambda's body are.
  std::unordered_map<const ast::Node*, codegen::Refused> afterBranches;
  // Such ifs and matches whose branches' kinds are not told here.
  std::unordered_set<const ast::Node*> untoldBranches;
  // Refused while the build specialises the generic calls of the subs'
  // interpolations, before any body and any C name: the first literal one
  // of whose pieces calls a generic sub (or one taking an open function)
  // with an argument the build cannot type (a lambda, a negation, ...); and every literal so refused,
  // whose pieces the lowering need not look at.
  std::optional<codegen::Refused> prescan;
  std::unordered_set<const ast::Node*> prescanLits;
  // Lambdas whose function the build never compiles, as a refusal in the
  // sub that makes them stops it before: those capturing nothing one of
  // whose calls there is refused for an argument of another type than the
  // Int a parameter the checker left open is built as, and those made
  // after a binding refused for a name they capture. A lambda's function
  // is compiled after every sub, and nothing in it is met first.
  std::unordered_set<const ast::Node*> unmade;
  // Lambdas capturing nothing, bound to a name the sub only calls, whose
  // function is refused at the first node it computes: a parameter the
  // checker left open, built as an Int, given to an operator with a Str or
  // a Float or to a row taking a Str. Its refusal sits after every sub in
  // the compile order; the lowering makes none of it.
  std::unordered_map<const ast::Node*, codegen::Refused> openBodies;
  // Of a bare variant of a generic enum in code that is not generic, the
  // enum the back end builds it as, where the context names one: the
  // declared result of the sub or lambda around it, or the annotation of a
  // binding whose value holds it (the checker's record of the enum, an
  // instantiation's for a generic one). Not told for what a call's
  // arguments hold, save print's.
  std::unordered_map<const ast::Node*, const typecheck::Type*> expectedEnums;
  // The bindings of a flat map or list the sub binds again, whose closure
  // is refused: the back end keeps the name outside any cell.
  std::unordered_set<const ast::Node*> uncelled;
  // Empty maps bound to a name annotated as a map of functions, which the
  // back end holds as a map of Ints, as it holds an empty map bound without
  // an annotation; a set of a function on it is refused.
  std::unordered_set<const ast::Node*> intMaps;
  // The annotations of a parameter or the result of a sub refused as its
  // compilation starts that name a generic class's instantiation the build
  // makes no copy of, a List or Map of a shape it does not hold, or a
  // built-in type it holds no parameter or result of (Unit, a range): the
  // lowering holds such a parameter or result as nothing (Unit), and
  // callers give the parameter what they have.
  std::unordered_set<const ast::Node*> uncopiedAnnotations;
  // Constructions of a generic class in a piece, a method of which the
  // piece calls, whose instantiation is made before any body (by a
  // construction outside pieces): the method is found there.
  std::unordered_set<const ast::Node*> madeReceivers;
};

// Whether annotation `t` names one of `params`, at any depth.
bool NamesTypeParam(const ast::TypeExpr* t, const std::vector<std::string>& params);

// Whether the checker types an if or a match, or a value its branches end
// with (followed into such values that are ifs or matches), as an Option or
// a Result: the back end builds a bare constructor of a piece inside
// it as the carrier they settle, and otherwise as its context's. Outside
// pieces, whose nodes have no such records.
bool BranchesSettleCarrier(const typecheck::TypeInfo* info, const ast::Node* ifOrMatch);

// The carrier the back end builds a bare constructor in an if's
// condition and branches as (and in a piece there): the one the checker's
// types of the if and of the values its branches end with (followed into
// those that are ifs or matches, depth first) settle, the first of the one
// family met, each side from the first type settling it; none where they
// settle none (no carrier, both families, a side left open), and the
// context's stands. Unsure where a side may be settled as another payload
// than a scalar or Str (a class, an enum, a Regex).
struct SettledCarrier {
  enum class Kind { None, Settled, Unsure } kind = Kind::None;
  bool option = false;
  // The payloads' types, scalars or Str, where settled (err: a Result's).
  const typecheck::Type* ok = nullptr;
  const typecheck::Type* err = nullptr;
};
SettledCarrier SettledBranchesCarrier(const typecheck::TypeInfo* info, const ast::Node* ifOrMatch);

// The verdict on the root module and its imports (dependencies first, as
// GenerateCMulti takes them).
Verdict Accept(const ast::Program* root, const typecheck::TypeInfo* rootInfo,
               const std::vector<codegen::Module>& modules);

}  // namespace vorn::lower
