// The copies of generic subs a program makes, found once from the
// checker's records: each call of a generic sub of its own module, or of a
// member with type parameters of its own of a class or enum that is not
// generic (in a piece too, by the piece's records), records the sub's
// instantiated signature, and binding the sub's declared parameters against it tells
// what each type parameter stands for. Inside a copy's body the records
// are in terms of its own type parameters, so they are read under the
// copy's bindings, and the copies found there are found in turn: the set
// is closed over generic bodies, as the lowering's worklist is. The
// acceptance pass decides by it what it refuses inside generic bodies.
// Tested by tests/unit/lower_instances_test.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"
#include "typecheck/types.h"

namespace vorn::typecheck {
class TypeInfo;
}

namespace vorn::lower {

// One module as the search reads it: its name as its code names it ("" for
// the root), its tree and its check.
struct InstanceModule {
  std::string alias;
  const ast::Program* prog;
  const typecheck::TypeInfo* info;
};

struct Instantiation {
  const ast::SubDecl* sub;
  std::size_t module;  // the index of the sub's module among those searched
  // Each type parameter of the sub, to a type naming no type parameter.
  typecheck::Bindings bound;
  // A top-level sub's copy made by a checked call in code that is not
  // generic, not only by a copy's body or a piece (a member's copies are
  // never so told).
  bool plain;
};

class Instantiations {
 public:
  // The copies the code of `modules` makes, those of code that is not
  // generic first (module by module, each call in the walk's order, the
  // calls in pieces after the rest), then those each copy's body makes,
  // copy by copy. Two calls giving one sub
  // the same types make one copy. A call whose types leave a parameter open
  // or unknown makes none.
  static Instantiations Find(std::span<const InstanceModule> modules);

  const std::vector<Instantiation>& all() const { return all_; }
  // The copies of `s`, in the order found.
  std::vector<const Instantiation*> of(const ast::SubDecl* s) const;

 private:
  std::vector<Instantiation> all_;
  std::unordered_map<const ast::SubDecl*, std::vector<std::size_t>> bySub_;
};

}  // namespace vorn::lower
