// The emitter's operations: lines at the current indentation, numbered
// temporaries and the fixed arrays of the frame. They touch only the
// function's text and its counter, so any lowering may call them in any
// order. Tested through every codegen unit test and native case.
#include "codegen/emitter.h"

namespace vorn::codegen {

void emitter::line(std::string_view text) {
  body += indent;
  body += text;
  body += '\n';
}

std::string emitter::newTempName() { return "vt" + std::to_string(tempCounter++); }

std::string emitter::newTemp() {
  std::string name = newTempName();
  decls += cDecl(kInt, name);
  return name;
}

std::string emitter::newScratch() {
  std::string name = newTempName();
  decls += "\tint64_t " + name + ";\n";
  return name;
}

std::string emitter::checkedStatement(std::string_view macro, std::string_view fn, std::string_view args) {
  std::string t = newScratch();
  std::string text;
  if (inlineChecks < kInlineCheckBudget) {
    ++inlineChecks;
    text.append(macro).append("(").append(t).append(", ").append(args).append(");");
  } else {
    text.append(t).append(" = ").append(fn).append("(").append(args).append(");");
  }
  line(text);
  return t;
}

std::string emitter::openLoop(const std::string& n) {
  std::string i = newTemp();
  // i < n bounds i, so the step cannot overflow and needs no check.
  line("for (" + i + " = 0; " + i + " < " + n + "; " + i + "++) {");
  indentIn();
  return i;
}

void emitter::closeLoop() {
  indentOut();
  line("}");
}

void emitter::declareArray(ctype elem, const std::string& cname, long long cap) {
  decls += cArrayDecl(elem, cname, cap);
  fixedBytes += (cap < 2 ? 1 : cap) * cSlotBytes(elem);
}

void branchChain::nextCondition() {
  if (inSegment_ > 0) e_.indentOut();
}

void branchChain::branch(std::string_view stmts, std::string_view cond) {
  if (inSegment_ > 0) {
    if (stmts.empty() && inSegment_ < kSegment) {
      e_.line("} else if (" + std::string(cond) + ") {");
      e_.indentIn();
      ++inSegment_;
      return;
    }
    if (flag_.empty()) {
      flag_ = e_.newTempName();
      e_.decls += cDecl(kInt, flag_);
    }
    e_.line("} else {");
    e_.line("\t" + flag_ + " = 1;");
    e_.line("}");
    if (nested_) {
      e_.indentOut();
      e_.line("}");
    }
    e_.line("if (" + flag_ + ") {");
    e_.indentIn();
    e_.line(flag_ + " = 0;");
    if (nested_) {
      e_.body += stmts;
    } else {
      // Written at the first segment's depth: one level deeper here.
      for (std::size_t at = 0; at < stmts.size();) {
        std::size_t end = stmts.find('\n', at);
        end = end == std::string_view::npos ? stmts.size() : end + 1;
        e_.body += '\t';
        e_.body += stmts.substr(at, end - at);
        at = end;
      }
      nested_ = true;
    }
  } else {
    e_.body += stmts;
  }
  e_.line("if (" + std::string(cond) + ") {");
  e_.indentIn();
  inSegment_ = 1;
}

void branchChain::otherwise() {
  e_.indentOut();
  e_.line("} else {");
  e_.indentIn();
}

void branchChain::close() {
  e_.indentOut();
  e_.line("}");
  if (nested_) {
    e_.indentOut();
    e_.line("}");
  }
}

}  // namespace vorn::codegen
