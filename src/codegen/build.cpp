// The build's entry point: GenerateCMulti runs the acceptance pass and the
// typed lowering (src/lower/) and prints what it lowered as C. Running cc on
// the text is cc.cpp's. GenerateCMulti is the package's one entry point
// that hands a refusal back, so the driver gets the message as a value.
#include "codegen/codegen.h"
#include "codegen/lir_print.h"
#include "lower/accept.h"
#include "lower/lower.h"

namespace vorn::codegen {

// The acceptance pass decides what the program is refused for; the lowering
// refuses where the verdict says, and a form it does not build yet is
// refused naming that form, so no program reaches cc half-lowered.
std::expected<std::string, Refused> GenerateCMulti(ast::Program* root, const typecheck::TypeInfo* rootInfo,
                                                   const std::vector<Module>& modules) {
  if (std::optional<Refused> r = checkConcurrency(root, modules)) return std::unexpected(std::move(*r));
  lower::Verdict verdict = lower::Accept(root, rootInfo, modules);
  lower::TyTable tys;
  std::vector<lower::ModuleIn> ins;
  ins.reserve(modules.size());
  for (const Module& m : modules) ins.push_back(lower::ModuleIn{m.Alias, m.Prog, m.Info});
  std::expected<lower::Program, lower::Declined> lowered = lower::LowerProgram(root, rootInfo, tys, ins, verdict);
  if (lowered) return printProgram(*lowered);
  if (lowered.error().refused) return std::unexpected(std::move(*lowered.error().refused));
  const lower::Declined& d = lowered.error();
  std::string message = d.at && d.at->Pos.Line ? d.at->Pos.String() + ": " : std::string();
  message += "codegen does not build " + d.why + " yet";
  return std::unexpected(Refused{Rule::notYetBuilt, std::move(message)});
}

}  // namespace vorn::codegen
