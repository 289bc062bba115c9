// The C of the lowered program's enums: one struct per enum (its variant's
// index in `tag`, then every variant's payloads in slots of their own, so
// a value never reads another variant's storage), the functions that give
// its Str payloads an owner more or less, and its printed text, as the
// interpreter writes it: the variant's name, then its payloads by name in
// byte order ("Rect($h: 2, $w: 3)"). A payload of the enum itself is held
// in a box that lives as long as the program and records how deeply the
// value it holds nests, so that a value nesting past the interpreter's
// limit stops the program as it does.
// Tested by tests/unit/lower_enum_test.cpp and the enum programs of
// tests/programs/native/.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "codegen/lir_print.h"
#include "lower/lir.h"

namespace vorn::codegen {

class EnumRows {
 public:
  explicit EnumRows(const lower::Program& p);

  // The table row of an enum of the program; null for any other Ty.
  const TyRow* row(const lower::Ty* t) const;
  // The C of a variant without payloads, a constant.
  std::string constant(const lower::Ty* t, std::int64_t part) const;
  // Variant `part` of enum `t` holding `args`: a C compound literal.
  std::string variant(const lower::Ty* t, int part, const std::vector<std::string>& args) const;
  // Payload `index` of variant `part` of the value `a` of enum `t`, as a
  // value of its type (a boxed one read through its box).
  std::string payload(const lower::Ty* t, std::string_view a, int part, int index) const;
  // The value `a` of type `t` put into a new value (a carrier): checked
  // against the nesting limit when `t` may nest through a box.
  std::string checked(const lower::Ty* t, std::string_view a) const;
  // The structs and functions of every enum, in the program's order.
  const std::string& definitions() const { return defs_; }

 private:
  struct Entry {
    std::string cType, retain, release, show;
    TyRow row;
    const lower::Layout* layout = nullptr;
  };
  std::unordered_map<const lower::Ty*, std::unique_ptr<Entry>> entries_;
  std::unordered_map<const lower::Ty*, bool> deep_;  // may hold a box, at any depth
  std::string defs_;
};

}  // namespace vorn::codegen
