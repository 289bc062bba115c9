// Grammar declarations for the C back end: the productions of a grammar the
// acceptance pass accepted, and the C parse function of each. The parse
// calls and capture access that reach these functions are the printer's
// (lir_print_grammar.cpp).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "peg/peg.h"

namespace vorn::codegen {

// One production: its kind as written, name, parsed body and the number of
// reference nodes in that body (each repeated reference counted).
struct cgProd {
  const ast::Production* node = nullptr;
  std::string kind, name;
  peg::ExprPtr expr;
  int refs = 0;
};

// One validated grammar; `key` is its name in the `grammars` table (the
// name, or the module alias, "." and the name).
struct cgGrammar {
  const ast::GrammarDecl* decl = nullptr;
  std::string key;
  std::vector<cgProd> prods;
};

// One grammar of the module `alias`, as the acceptance pass accepted it.
cgGrammar compileGrammar(const ast::GrammarDecl* d, std::string_view alias);
// "vp_" + the grammar key as a C identifier + "_" + the production's.
std::string grammarFuncName(std::string_view key, std::string_view prod);
// The prototypes and parse functions of one grammar.
std::string emitGrammarC(const cgGrammar& g);

}  // namespace vorn::codegen
