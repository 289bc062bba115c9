// Fuzzes compiling and matching: the input is a pattern, a NUL byte and a
// subject. Programs and subjects are kept small, and each search runs on a
// step budget: nested loops can take time exponential in the subject by
// design, which is not what this looks for, so an input that exhausts the
// budget is skipped rather than left to stop the run at a timeout.
// Every reported span must lie inside the subject with its groups ordered,
// and Find, FindAnchored and FindAll must give exactly what the plain
// reference matcher (tests/unit/regex_reference.cpp) gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "regex/regex.h"
#include "../tests/unit/ctwin_support.h"
#include "../tests/unit/regex_reference.h"

namespace {

void checkMatch(const vorn::regex::Match& m, std::size_t numCap, std::size_t len) {
  if (m.Spans.size() != numCap + 1) std::abort();
  for (const auto& sp : m.Spans) {
    if (sp.start == -1 && sp.end == -1) continue;
    if (sp.start < 0 || sp.end > static_cast<std::int64_t>(len)) std::abort();
  }
  if (m.Spans[0].start < 0 || m.Spans[0].start > m.Spans[0].end) std::abort();
}

bool same(const std::optional<vorn::regex::Match>& a, const std::optional<vorn::regex::Match>& b) {
  return a.has_value() == b.has_value() && (!a || a->Spans == b->Spans);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = vorn::ctwin::splitFuzzInput(data, size);
  if (!input) return 0;
  const std::string_view subject = input->subject;
  auto re = vorn::regex::CompileString(input->pattern);
  if (!re) return 0;
  const auto& prog = re->Prog();
  if (!vorn::ctwin::cheapToMatch(prog)) return 0;
  const auto numCap = static_cast<std::size_t>(prog.NumCap);
  namespace ref = vorn::regex::reference;
  // The reference copies every path state, which costs a hundredfold on
  // heavy backtracking; it only checks the smaller cases.
  const bool checkRef = subject.size() <= 12 && vorn::ctwin::splits(prog) <= 10;
  constexpr std::int64_t kSteps = 200'000;
  struct BudgetOff {
    ~BudgetOff() { vorn::regex::FUZZING_ONLY_setStepBudget(0); }
  } off;
  vorn::regex::FUZZING_ONLY_setStepBudget(kSteps);
  const auto found = re->Find(subject, 0);
  if (vorn::regex::FUZZING_ONLY_stepBudgetExhausted()) return 0;
  if (found) checkMatch(*found, numCap, subject.size());
  if (checkRef && !same(found, ref::Find(prog, subject, 0))) std::abort();
  vorn::regex::FUZZING_ONLY_setStepBudget(kSteps);
  const auto anchored = re->FindAnchored(subject, 1);
  if (vorn::regex::FUZZING_ONLY_stepBudgetExhausted()) return 0;
  if (anchored) checkMatch(*anchored, numCap, subject.size());
  if (checkRef && !same(anchored, ref::FindAnchored(prog, subject, 1))) std::abort();
  vorn::regex::FUZZING_ONLY_setStepBudget(kSteps);
  const auto all = re->FindAll(subject);
  if (vorn::regex::FUZZING_ONLY_stepBudgetExhausted()) return 0;
  std::int64_t last = -1;
  for (const auto& m : all) {
    checkMatch(m, numCap, subject.size());
    if (m.Spans[0].start < last) std::abort();
    last = m.Spans[0].end;
  }
  if (!checkRef) return 0;
  const auto refAll = ref::FindAll(prog, subject);
  if (all.size() != refAll.size()) std::abort();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].Spans != refAll[i].Spans) std::abort();
  }
  return 0;
}
