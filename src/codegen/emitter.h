// The text one C function is written into. Every lowering writes through
// this part: hoisted declarations of locals go to `decls`, statements to
// `body` (one `line` each, at the current indentation), and every generated
// name takes the next number of the one counter. Keeping declarations apart
// from statements lets a lowering declare a local whenever it first needs
// one, and the function still declares everything before its first
// statement. compileSub joins `decls` and `body` when the function is done.
// Nothing here knows what a name means: the kinds of locals are the scopes
// part's, their ownership the ownership part's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codegen/types.h"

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
  // Bytes of the fixed arrays declared in this function's frame; list
  // literals past kFrameArrayBudget go on the heap.
  long long fixedBytes = 0;
  static constexpr long long kFrameArrayBudget = 4096;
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

  void line(std::string_view text);
  void indentIn() { indent += '\t'; }
  void indentOut() {
    if (!indent.empty() && indent.back() == '\t') indent.pop_back();
  }
  std::string newTempName();
  std::string newTemp();  // an Int temporary, declared
  // An Int temporary declared without a first value, for a form that writes
  // it before every read (the checked arithmetic macros): no store on entry.
  std::string newScratch();
  // A checked Int operation as a statement of its own, its result in a new
  // temporary (returned): "MACRO(t, args);" in line while the budget lasts,
  // else "t = fn(args);".
  std::string checkedStatement(std::string_view macro, std::string_view fn, std::string_view args);
  // The counting loop head "for (i = 0; i < n; i++) {",
  // indented in; the caller closes it with `closeLoop`.
  std::string openLoop(const std::string& n);
  void closeLoop();
  // A fixed array of the frame, counted in fixedBytes.
  void declareArray(ctype elem, const std::string& cname, long long cap);
};

}  // namespace vorn::codegen
