// The C of the lowered program's enums: one struct per enum (its variant's
// index in `tag`, then every variant's payloads in slots of their own, so
// a value never reads another variant's storage), the functions that give
// its Str payloads an owner more or less, and its printed text, as the
// interpreter writes it: the variant's name, then its payloads by name in
// byte order ("Rect($h: 2, $w: 3)").
// Tested by tests/unit/lower_enum_test.cpp and the programs built with
// VORN_LOWER=new.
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
  // The C lvalue of payload `index` of variant `part` of the value `a`.
  static std::string payload(std::string_view a, int part, int index);
  // The structs and functions of every enum, in the program's order.
  const std::string& definitions() const { return defs_; }

 private:
  struct Entry {
    std::string cType, zero, retain, release, show;
    TyRow row;
  };
  std::unordered_map<const lower::Ty*, std::unique_ptr<Entry>> entries_;
  std::string defs_;
};

}  // namespace vorn::codegen
