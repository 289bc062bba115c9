// What every built-in shares: the argument-count check and the kind checks,
// each failing with the message that names the built-in, without a position.
// Used by prelude.cpp and the other files that register built-ins.
#pragma once

#include <string_view>

#include "eval/eval.h"

namespace vorn::eval {

// "%s expects %d argument(s), got %d"; false after setting the fault.
bool wantArgs(Evaluator& ev, std::string_view name, std::size_t want, Args args);

// Each: the value when it has the kind, else null after setting the fault
// ("%s expects a List, got %s", ...).
const ListObj* wantList(Evaluator& ev, std::string_view name, const Value& v);
const MapObj* wantMap(Evaluator& ev, std::string_view name, const Value& v);
const std::string* wantStr(Evaluator& ev, std::string_view name, const Value& v);
const Value* wantInt(Evaluator& ev, std::string_view name, const Value& v);
const Value* wantOption(Evaluator& ev, std::string_view name, const Value& v);
const ResultObj* wantResult(Evaluator& ev, std::string_view name, const Value& v);

}  // namespace vorn::eval
