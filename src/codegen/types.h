// Value kinds of emitted code (`ctype`) and their C forms, and the
// recognition of kinds in written annotations and in the checker's types,
// with the Option/Result carrier descriptors and the payload types of enum
// variants; the name-ordered tables the back end keys by. Pure functions.
// Tested by tests/unit/codegen_types_test.cpp.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.h"

namespace vorn::typecheck {
struct Type;
class TypeInfo;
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

std::string_view name(ctype k);         // display name in messages; "Unit" out of range
std::string_view scalarCType(ctype k);  // plain C type of a value
std::string_view carrierCType(ctype k); // C type of a carrier payload slot
std::string_view ctypeTag(ctype k);     // suffix in carrier struct names
// The hoisted declaration line of a local with its zero value.
std::string cDecl(ctype k, std::string_view cname);
// "\t%s %s[%d] = {0};\n", capacity raised to 1 below 2.
std::string cArrayDecl(ctype elem, std::string_view cname, long long capacity);
// The bytes of one slot of such an array.
long long cSlotBytes(ctype elem);

struct carrierInfo {
  carrierInfo() = default;
  carrierInfo(std::string kind_, ctype ok_, ctype err_, std::string cName_, std::vector<std::string> captures_ = {},
              std::string okKey_ = {}, std::string errKey_ = {})
      : kind(std::move(kind_)), ok(ok_), err(err_), cName(std::move(cName_)), captures(std::move(captures_)),
        okKey(std::move(okKey_)), errKey(std::move(errKey_)) {}
  std::string kind;  // "Option" or "Result"
  ctype ok = kUnit;
  ctype err = kUnit;
  std::string cName;
  std::vector<std::string> captures;
  // The class or enum key of a kClass or kEnum payload; empty otherwise.
  std::string okKey, errKey;
};

// The class and enum declarations a written or checked payload name is
// looked up in, from the module `alias`. Without them only scalar payloads
// are recognised.
// The checker keeps one record per class or enum declaration and compares
// them by name, so the record is what tells a module's Box from the main
// module's. The program being generated maps each record to its
// declaration key; generation keeps the table in scope (TypeKeysScope), as
// every place that meets a checker type would otherwise need it passed.
using TypeKeys = std::unordered_map<const typecheck::Type*, std::string>;
class TypeKeysScope {
 public:
  explicit TypeKeysScope(const TypeKeys* keys);
  ~TypeKeysScope();
  TypeKeysScope(const TypeKeysScope&) = delete;
  TypeKeysScope& operator=(const TypeKeysScope&) = delete;

 private:
  const TypeKeys* saved_;
};
// The declaration key of a checker class or enum record; the record's name
// for one that is not the program's (the records the back end makes are
// named by their keys); empty for any other type.
std::string checkedTypeKey(const typecheck::Type* t);

struct declNames {
  const std::map<std::string, ast::ClassDecl*, std::less<>>* classes = nullptr;
  const std::map<std::string, ast::EnumDecl*, std::less<>>* enums = nullptr;
  std::string_view alias;
};

// One carrier payload: its kind and, for a class or an enum, its key.
struct carrierPayload {
  ctype kind = kUnit;
  std::string key;
};
carrierInfo optionCarrier(const carrierPayload& ok);
carrierInfo resultCarrier(const carrierPayload& ok, const carrierPayload& err);
// The C type of a carrier's ok (or err) slot.
std::string carrierSlotCType(ctype k, const std::string& key);

struct Found {
  ctype kind = kUnit;
  bool found = false;
};

// Annotations (absent, with arguments or unknown names: not found).
Found ctypeFromTypeExpr(const ast::TypeExpr* t);
Found listElemFromType(const ast::TypeExpr* t);
Found listNestedElemFromType(const ast::TypeExpr* t);
struct NativeField {
  ctype kind = kUnit;
  ctype elem = kUnit;
  bool found = false;
};
NativeField classFieldNativeType(const ast::TypeExpr* t);
NativeField mapValInfoFromType(const ast::TypeExpr* t);

// The checker's types.
Found ctypeFromCheckedType(const typecheck::Type* t);
Found inferredScalarRet(const typecheck::TypeInfo* info, const ast::SubDecl* sub);
std::optional<carrierInfo> typeToCarrierInfo(const typecheck::Type* t, const declNames* names = nullptr);
// The carrier of the value an `if` or a `match` gives, from the checker's
// types of it and of the values its branches end in: the family they share
// and each payload from the first type that settles it. The checker leaves
// the type of the whole open where its first branch is (`Err("x")` says
// nothing of the Ok side) and a later branch settles the rest.
// The carrier the checker's types settle together (one family, each payload
// from the first type that settles it), the payloads none settles taken
// from `fill` when it is of the same family.
std::optional<carrierInfo> settledCarrierInfo(const std::vector<const typecheck::Type*>& types,
                                              const std::optional<carrierInfo>& fill, const declNames* names);
std::optional<carrierInfo> branchesCarrierInfo(const typecheck::TypeInfo* info, const ast::Node* ifOrMatch,
                                               const declNames* names);
std::optional<carrierInfo> inferredCarrierRet(const typecheck::TypeInfo* info, const ast::SubDecl* sub,
                                              const declNames* names = nullptr);

// The carrier a written Option or Result annotation names; no carrier and no
// error for anything else.
std::expected<std::optional<carrierInfo>, std::string> carrierFromType(const ast::TypeExpr* t,
                                                                       const declNames* names = nullptr);

// "Option" or "Result" with the given arity, payloads unchecked.
bool annotationNames(const ast::TypeExpr* t, std::string_view name);
// A function annotation, bare `Func` or with the kinds written out
// (`Func[Int, Int]`): the checker types neither, so both are open.
bool funcAnnotation(const ast::TypeExpr* t);

template <class V>
using Table = std::map<std::string, V, std::less<>>;

// Per unit, by its module key: the module key each of its import aliases
// (an import's last path segment) names. Two modules whose paths end alike
// are two units; a qualified name is read through the table of the unit it
// is written in.
using ImportKeys = Table<Table<std::string>>;
// The module key `written` names in `unit`; `written` itself when the
// table has no entry (a unit the table was not built for).
inline std::string importedModuleKey(const ImportKeys* imports, std::string_view unit, const std::string& written) {
  if (!imports) return written;
  auto u = imports->find(unit);
  if (u == imports->end()) return written;
  auto m = u->second.find(written);
  return m == u->second.end() ? written : m->second;
}

// The type of one enum payload: its kind, the element kind of a List, the
// key of an enum payload (or of a class one, for the payload of a carrier a
// pattern binds), and whether it is the enum itself, held boxed.
struct enumPayload {
  ctype ct = kInt;
  ctype elemT = kUnit;
  std::string enumName;
  bool boxed = false;
};

std::expected<enumPayload, std::string> enumPayloadType(const ast::TypeExpr* t, std::string_view alias,
                                                        std::string_view selfKey,
                                                        const Table<ast::EnumDecl*>& declared);

// The function-value signature of a parameter of a specialised body.
struct funcValueSig {
  std::vector<ctype> params;
  ctype ret = kInt;
  std::string retLambda;  // the lifted lambda a Func result is a closure of
};

}  // namespace vorn::codegen
