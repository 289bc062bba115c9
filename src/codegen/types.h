// Value kinds as the back end's refusal rules name them (`ctype`), and the
// recognition of kinds in written annotations and in the checker's types,
// with the payload types of enum variants; the name-ordered tables the back
// end keys by. Pure functions.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "ast/ast.h"

namespace vorn::typecheck {
struct Type;
}  // namespace vorn::typecheck

namespace vorn::codegen {

// The numbering is fixed: kinds up to kFloat are the scalars, kinds below
// kClass the scalars and Unit.
enum ctype : int {
  kInt = 0,
  kBool = 1,
  kStr = 2,
  kFloat = 3,
  kUnit = 4,
  kClass = 5,
  kEnum = 6,
  kFunc = 7,
  kMatch = 8,
  kRegex = 9,
  kBush = 10,
  kOptRes = 11,
  kNever = 12,
  kList = 13,
  kMap = 14,
};

std::string_view name(ctype k);  // display name in messages; "Unit" out of range

struct Found {
  ctype kind = kUnit;
  bool found = false;
};

// Annotations (absent, with arguments or unknown names: not found).
Found ctypeFromTypeExpr(const ast::TypeExpr* t);
// A List of Int, Bool, Str or Float: its element kind; a List of such
// lists: their element kind.
Found listElemFromType(const ast::TypeExpr* t);
Found listNestedElemFromType(const ast::TypeExpr* t);
// A kind and the kind of its elements or values.
struct NativeField {
  ctype kind = kUnit;
  ctype elem = kUnit;
  bool found = false;
};
// A class field of a scalar or a List of scalars.
NativeField classFieldNativeType(const ast::TypeExpr* t);
// The values of a Map of Str keys: scalars, or Lists or Maps of scalars.
NativeField mapValInfoFromType(const ast::TypeExpr* t);

// The checker's types.
Found ctypeFromCheckedType(const typecheck::Type* t);

// A bare annotation (no arguments) naming `name`.
bool annotationNames(const ast::TypeExpr* t, std::string_view name);
// A function annotation, bare `Func` or with the kinds written out
// (`Func[Int, Int]`): the checker types neither, so both are open.
bool funcAnnotation(const ast::TypeExpr* t);

template <class V>
using Table = std::map<std::string, V, std::less<>>;

// The type of one enum payload: its kind, the element kind of a List, the
// key of an enum payload, and whether it is the enum itself, held boxed.
struct enumPayload {
  ctype ct = kInt;
  ctype elemT = kUnit;
  std::string enumName;
  bool boxed = false;
};

std::expected<enumPayload, std::string> enumPayloadType(const ast::TypeExpr* t, std::string_view alias,
                                                        std::string_view selfKey,
                                                        const Table<ast::EnumDecl*>& declared);

}  // namespace vorn::codegen
