// The printer's part for class values (lir_print_classes.cpp): each class
// is a C struct held by value, one member per field, with three helpers
// written beside it: retain and release of its Str fields, and its text as
// print writes an instance.
#pragma once

#include <string>

#include "codegen/lir_print.h"

namespace vorn::codegen {

// The row of a class Ty: its struct, zero, and the helpers' calls.
const TyRow* classRow(const lower::Ty* t);

// The C member of field `field` of the class `t` of the program.
std::string classMember(const lower::Program& p, const lower::Ty* t, int field);

// Whether field `field` of the class `t` holds a counted value.
bool classFieldCounted(const lower::Program& p, const lower::Ty* t, int field);

// Every class's struct and helpers, in the order the lowering met them.
std::string classDefinitions(const lower::Program& p);

}  // namespace vorn::codegen
