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
  // The lines `lower` writes, kept out of the body and handed back, for the
  // caller to place (the body is as before on every way out).
  template <class F>
  std::string lowerAside(F&& lower) {
    std::string saved = std::move(body);
    body.clear();
    struct restore {
      std::string& body;
      std::string& saved;
      bool done = false;
      ~restore() {
        if (!done) body = std::move(saved);
      }
    } r{body, saved};
    lower();
    std::string written = std::move(body);
    body = std::move(saved);
    r.done = true;
    return written;
  }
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

// An if / else-if chain written at a bounded depth however many branches it
// has. A long "} else if" chain costs cc time with the square of its length
// (each else nests the rest), and a condition that writes statements cannot
// stand in an "else if" at all. So the chain is cut into segments of at most
// kSegment branches; a segment that no branch of takes sets a flag in its
// last else, and the next segment runs under that flag, which it clears at
// once: the flag is set only between two segments, never while a branch
// runs, so it needs no reset before the chain.
//   if (a) { ... } else if (b) { ... } else {
//           <flag> = 1;
//   }
//   if (<flag>) {
//           <flag> = 0;
//           <statements of c>
//           if (c) { ... } else { ... }
//   }
class branchChain {
 public:
  explicit branchChain(emitter& e) : e_(e) {}
  // Before a later branch's condition is lowered: back at the depth of the
  // chain's conditions.
  void nextCondition();
  // The next branch: the statements its condition wrote (lowerAside, after
  // nextCondition) and the condition; the branch's body follows, one level
  // deeper.
  void branch(std::string_view stmts, std::string_view cond);
  // The chain's final else; its body follows, one level deeper.
  void otherwise();
  // Ends the chain after the last branch or the final else.
  void close();

 private:
  static constexpr int kSegment = 64;
  emitter& e_;
  int inSegment_ = 0;  // branches of the open segment; 0 before the first
  bool nested_ = false;  // the open segment runs under the flag
  std::string flag_;
};

}  // namespace vorn::codegen
