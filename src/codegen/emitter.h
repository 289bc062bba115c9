// The text one C function is written into. Hoisted declarations of locals go
// to `decls`, statements to `body` (one `line` each, at the current
// indentation), and every generated name takes the next number of the one
// counter. Keeping declarations apart from statements lets the printer
// declare a local whenever it first needs one, and the function still
// declares everything before its first statement. The printer joins `decls`
// and `body` when the function is done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::codegen {

struct emitter {
  // Declarations of the function's locals, each "\t<type> <name> = <zero>;\n",
  // written ahead of the body.
  std::string decls;
  // The function's statements, one line each.
  std::string body;
  // The indentation of the next line: one tab per open block.
  std::string indent = "\t";
  // The number the next generated name takes ("vt%d", "vl%d", ...), unique
  // within the function.
  std::int64_t tempCounter = 0;
  // Checked Int operations written in line (the overflow macros) in this
  // function. Each is a branch of its own, and cc's register allocation
  // grows faster than the number of branches in one function, so past
  // kInlineCheckBudget the function calls the runtime's checked functions
  // instead: a long sum then builds in time linear in its terms.
  int inlineChecks = 0;
  static constexpr int kInlineCheckBudget = 1024;

  emitter() {
    decls.reserve(1024);
    body.reserve(4096);
  }

  void line(std::string_view text) {
    body += indent;
    body += text;
    body += '\n';
  }
  // A new local "<prefix>N" of `cType`, declared with `zero`.
  std::string temp(std::string_view prefix, std::string_view cType, std::string_view zero = "0") {
    std::string name(prefix);
    name += std::to_string(tempCounter++);
    decls.append("\t").append(cType).append(" ").append(name).append(" = ").append(zero).append(";\n");
    return name;
  }
  void indentIn() { indent += '\t'; }
  void indentOut() {
    if (!indent.empty() && indent.back() == '\t') indent.pop_back();
  }
};

}  // namespace vorn::codegen
