// Names the back end derives from source names: C identifiers of subs,
// locals, structs and struct members, declaration keys of the program-wide
// tables, C string literals and the positions of messages. Each kind of C
// name has a prefix of its own, which no header or runtime name starts with.
// Pure functions; every place that names one thing (definition, prototype,
// call) goes through the same one.
// Tested by tests/unit/codegen_naming_test.cpp.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"

namespace vorn::codegen {

// "_", Unicode letters and decimal digits kept; every other character
// "u%x"; an invalid byte reads as U+FFFD; the empty result "anon".
std::string cIdent(std::string_view name);
// "vv_" + sigil letter (d $, p %, a @, n none) + "_" + the escaped rest.
std::string mangle(std::string_view name);
// A module key is the module's import path, its segments joined by "::".
// Its C form: each segment's escaped text preceded by the text's length in
// decimal ("a::util" gives 1a4util, "geo" 3geo; the empty key "anon"). A
// segment's length says where it ends, so two paths never meet, and the
// leading digit keeps every module's names apart from the main module's,
// which start with a letter or "_" after their prefix.
std::string cModuleIdent(std::string_view moduleKey);
// The module key of an import path.
std::string moduleKeyOf(const std::vector<std::string>& path);
// Where the module part of a declaration key ends (its first "."), npos for
// a key of the main module. A module part is a path of identifiers, which
// never start with an upper-case letter; the main module's keys that hold a
// "." (methods, variants) start with a class or enum name, which always does.
std::size_t keyModuleEnd(std::string_view key);
// The module part of a declaration key (empty for the main module's). Unlike
// the split at the last ".", it holds for keys whose type tags name a
// module's type (Pair__geo.Box).
std::string keyModule(std::string_view key);
// A key as messages show it: a module's type as the source writes a
// qualified name (shapes::Box, a::util::Box), the main module's unchanged.
std::string shownKey(std::string_view key);
// "vf_" + [the module's C form unless a class or enum key is given] + class +
// enum + name.
std::string subCName(std::string_view alias, std::string_view classKey, std::string_view enumKey,
                     std::string_view name);
std::string qualCName(std::string_view alias, std::string_view name);
// The key's module part in its C form and "_", then the rest with "." turned
// into "_", escaped: a part of a longer C name.
std::string cKeyIdent(std::string_view key);
// The C struct of a class or enum: "vt_" + cKeyIdent. The prefix keeps a
// type named like a keyword or a macro of the system headers (EOF,
// MAP_FAILED) out of their way.
std::string cTypeName(std::string_view key);
// "$.x" and "$!x" lose their first two bytes: the name the language knows
// (messages, named arguments).
std::string bareFieldName(std::string_view field);
// The C member of a class field: "vm_" + the escaped bare name, so a field
// named int, default, errno or linux is no keyword or macro in C.
std::string cFieldName(std::string_view field);
// A C string literal, byte by byte, every unusual byte as a 3-digit octal.
std::string cQuote(std::string_view bytes);
void appendCQuote(std::string& out, std::string_view bytes);
// "%d:%d" of the node's start, or "unknown position".
std::string pos(const ast::Node* node);
std::string qualifyModuleName(std::string_view alias, std::string_view name);
// At the last ".": (module part, name).
std::pair<std::string, std::string> splitQualifiedKey(std::string_view key);

// The names of the built-in types ("Int", "List", "Option", ...).
bool builtinTypeName(std::string_view name);

// The interpreter binds a module's declarations in order, a later one
// replacing an earlier of the same name, while the checker binds every
// variant after every class: a positional call the checker took for
// `variant` reaches, when it runs, the class of the unit `alias` bearing
// its name if that class is declared after the variant, and fails there.
template <class Decl>
bool classOverVariant(const std::map<std::string, Decl, std::less<>>& classes, std::string_view alias,
                      std::string_view name, const ast::Node* variant) {
  if (!variant) return false;
  auto it = classes.find(qualifyModuleName(alias, name));
  return it != classes.end() && variant->Pos < it->second->Pos;
}

// alias + "." + name, then name, then the only key ending in "." + name.
template <class Decl>
std::pair<std::string, bool> resolveDeclKey(const std::map<std::string, Decl, std::less<>>& table,
                                            std::string_view alias, std::string_view name) {
  if (!alias.empty()) {
    std::string key(alias);
    key += '.';
    key += name;
    if (table.contains(key)) return {key, true};
  }
  if (table.contains(name)) return {std::string(name), true};
  // A built-in type name is asked for at every parameter and call; the scan
  // below would make that linear in the number of declarations.
  if (builtinTypeName(name)) return {"", false};
  std::string suffix = ".";
  suffix += name;
  const std::string* found = nullptr;
  for (const auto& [key, decl] : table) {
    if (key.size() > suffix.size() && key.ends_with(suffix)) {
      if (found) return {"", false};
      found = &key;
    }
  }
  if (found) return {*found, true};
  return {"", false};
}

}  // namespace vorn::codegen
