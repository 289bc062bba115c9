// The prelude: the built-in functions bound in the global scope, registered
// in the order of their table (installPrelude), then `Regex`. Each built-in
// checks its argument count, then each argument's kind, and reports failures
// without a position. Registered so far: count, set, keys, values, print,
// panic, Some, Ok, Err; a new one goes in at its place in the table order.
// Tested end to end by tests/programs/eval/.
#include "eval/builtins.h"

#include <algorithm>

namespace vorn::eval {

namespace {

std::string article(std::string_view kind) { return std::string(kind == "Int" ? "an " : "a ") + std::string(kind); }

Value wrongKind(Evaluator& ev, std::string_view name, std::string_view want, const Value& v) {
  return ev.errAt(nullptr, std::string(name) + " expects " + article(want) + ", got " + v.TypeName());
}

}  // namespace

bool wantArgs(Evaluator& ev, std::string_view name, std::size_t want, Args args) {
  if (args.size() == want) return true;
  ev.errAt(nullptr, std::string(name) + " expects " + std::to_string(want) + " argument(s), got " +
                        std::to_string(args.size()));
  return false;
}

const ListObj* wantList(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::List)) return &v.as<ListObj>();
  wrongKind(ev, name, "List", v);
  return nullptr;
}

const MapObj* wantMap(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Map)) return &v.as<MapObj>();
  wrongKind(ev, name, "Map", v);
  return nullptr;
}

const std::string* wantStr(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Str)) return &v.strRef();
  wrongKind(ev, name, "Str", v);
  return nullptr;
}

const Value* wantInt(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Int)) return &v;
  wrongKind(ev, name, "Int", v);
  return nullptr;
}

const Value* wantOption(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Option)) return &v;
  ev.errAt(nullptr, std::string(name) + " expects an Option, got " + v.TypeName());
  return nullptr;
}

const ResultObj* wantResult(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Result)) return &v.as<ResultObj>();
  wrongKind(ev, name, "Result", v);
  return nullptr;
}

namespace {

Value biCount(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 1, args)) return Value::stop();
  const ListObj* l = wantList(ev, self.Name, args[0]);
  if (!l) return Value::stop();
  return Value::integer(static_cast<std::int64_t>(l->V.size()));
}

// A new map with the key set; the given map itself when nothing else holds
// it (a binding rebound to the result handed it over).
Value biSet(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 3, args)) return Value::stop();
  const MapObj* m = wantMap(ev, self.Name, args[0]);
  if (!m) return Value::stop();
  const std::string* key = wantStr(ev, self.Name, args[1]);
  if (!key) return Value::stop();
  Value result;
  if (args[0].unique()) {
    result = args[0];
  } else {
    auto* copy = new MapObj;
    copy->V = m->V;
    copy->nest = m->nest;
    result = Value::object(Kind::Map, copy);
  }
  MapObj& out = result.as<MapObj>();
  out.nest = std::max(out.nest, args[2].nest() + 1);
  out.V.insert_or_assign(*key, args[2]);
  return ev.checkNest(nullptr, std::move(result));
}

Value biKeys(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 1, args)) return Value::stop();
  const MapObj* m = wantMap(ev, self.Name, args[0]);
  if (!m) return Value::stop();
  std::vector<Value> keys;
  keys.reserve(m->V.size());
  for (const auto& [k, v] : m->V) keys.push_back(Value::str(k));
  return Value::list(std::move(keys));
}

Value biValues(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 1, args)) return Value::stop();
  const MapObj* m = wantMap(ev, self.Name, args[0]);
  if (!m) return Value::stop();
  std::vector<Value> values;
  values.reserve(m->V.size());
  for (const auto& [k, v] : m->V) values.push_back(v);
  return Value::list(std::move(values));
}

Value biPrint(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 1, args)) return Value::stop();
  std::string line;
  args[0].appendString(line);
  line += '\n';
  if (auto err = ev.output().Write(line)) return ev.errAt(nullptr, "print failed: " + *err);
  return Value();
}

Value biPanic(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 1, args)) return Value::stop();
  const std::string* msg = wantStr(ev, self.Name, args[0]);
  if (!msg) return Value::stop();
  return ev.panicAt(nullptr, *msg);
}

Value biSome(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 1, args)) return Value::stop();
  return ev.checkNest(nullptr, Value::some(args[0]));
}

Value biOk(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 1, args)) return Value::stop();
  return ev.checkNest(nullptr, Value::ok(args[0]));
}

Value biErr(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (!wantArgs(ev, self.Name, 1, args)) return Value::stop();
  return ev.checkNest(nullptr, Value::err(args[0]));
}

}  // namespace

BuiltinObj& Evaluator::defineBuiltin(std::string_view name, BuiltinFn fn) {
  auto* b = new BuiltinObj;
  b->Name = name;
  b->Fn = fn;
  global_->Define(name, Value::object(Kind::Builtin, b));
  return *b;
}

void Evaluator::installPrelude() {
  defineBuiltin("count", biCount);
  defineBuiltin("set", biSet).InPlace = true;
  defineBuiltin("keys", biKeys);
  defineBuiltin("values", biValues);
  defineBuiltin("print", biPrint);
  defineBuiltin("panic", biPanic);
  defineBuiltin("Some", biSome);
  defineBuiltin("Ok", biOk);
  defineBuiltin("Err", biErr);
  global_->Define("Regex", Value::regexType());
}

// The members of Regex arrive with the regex built-ins; until then each
// reports that it is missing.
Value Evaluator::biRegexCompile(Evaluator& ev, const BuiltinObj& self, Args) {
  return ev.errAt(nullptr, self.Name + " is not supported yet");
}
Value Evaluator::biRegexEscape(Evaluator& ev, const BuiltinObj& self, Args) {
  return ev.errAt(nullptr, self.Name + " is not supported yet");
}
Value Evaluator::biRegexLiteral(Evaluator& ev, const BuiltinObj& self, Args) {
  return ev.errAt(nullptr, self.Name + " is not supported yet");
}

}  // namespace vorn::eval
