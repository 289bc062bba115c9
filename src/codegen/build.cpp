// The build's entry point: GenerateCMulti runs the acceptance pass and the
// typed lowering, and falls back to the older lowering (generate.h) where
// the typed lowering declines a program. Running cc on the text is cc.cpp's.
// A refusal is a thrown `Refused`; GenerateCMulti is the package's one entry
// point that catches it, so no exception leaves the package and the driver
// gets the message as a value.
#include "codegen/codegen.h"
#include "codegen/generate.h"
#include "codegen/lir_print.h"
#include "lower/accept.h"
#include "lower/lower.h"

namespace vorn::codegen {

// The one place a refusal is caught: the build gives up on the whole
// program and hands the refusal back. The new lowering goes first where it
// is asked for, given the acceptance pass's verdict: it builds the program,
// refuses it as the older lowering would, or declines it, and a program it
// declines goes on to the older one, which accepts or refuses it as before.
std::expected<std::string, Refused> GenerateCMulti(ast::Program* root, const typecheck::TypeInfo* rootInfo,
                                                   const std::vector<Module>& modules, Lowering lowering) {
  if (lowering != Lowering::Old) {
    try {
      checkConcurrency(root, modules);
    } catch (Refused& r) {
      return std::unexpected(std::move(r));
    }
    lower::Verdict verdict = lower::Accept(root, rootInfo, modules);
    lower::TyTable tys;
    std::vector<lower::ModuleIn> ins;
    ins.reserve(modules.size());
    for (const Module& m : modules) ins.push_back(lower::ModuleIn{m.Alias, m.Prog, m.Info});
    std::expected<lower::Program, lower::Declined> lowered = lower::LowerProgram(root, rootInfo, tys, ins, &verdict);
    if (lowered) return printProgram(*lowered);
    if (lowered.error().refused) return std::unexpected(std::move(*lowered.error().refused));
    if (lowering == Lowering::New)
      return std::unexpected(
          Refused{Rule::internal, "the new lowering does not take this program: " + lowered.error().String()});
  }
  try {
    return generate(root, rootInfo, modules);
  } catch (Refused& r) {
    return std::unexpected(std::move(r));
  }
}

}  // namespace vorn::codegen
