// Calls that are neither a family's row nor a closure's: `panic`, and the
// calls inside an interpolation's piece, which reach what the checker
// recorded for the piece (TypeInfo::PieceCalleeOf).
// Tested by tests/unit/lower_calls_test.cpp.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/children.h"
#include "lower/lowerer.h"

namespace vorn::lower {

// panic(msg): the program ends with the message, so the call gives a
// Never value, which its statement discards or a function's tail leaves
// behind (leave).
Operand Lowerer::lowerPanic(const BuiltinCall& c) {
  if (c.args.size() != 1) return decline(c.call, "panic with other than one argument");
  Operand msg = expr(c.args[0]);
  if (failed()) return {};
  if (msg.ty->kind != TyKind::Str) return decline(c.args[0], "panic of " + msg.ty->String());
  emit(Op::Panic, c.call, -1, msg);
  return constant(TyKind::Never, 0);
}

// In a piece, a call reaches the sub of the module or of the import that
// it names; the checker's record names the same sub when it found one. A
// record of any other kind is left to the rules that read a piece's calls by
// name (call).
//
// A method of an enum called on a binding is the enum's sub there too,
// found by the binding's enum.
const tc::Callee* Lowerer::pieceSubCallee(const ast::CallExpr* e) {
  const tc::Callee* c = fs_->info->PieceCalleeOf(e);
  if (!c || !e->Named.empty()) return nullptr;
  if (c->Kind == tc::CalleeKind::Method) {
    auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
    auto* decl = ast::dynCast<ast::SubDecl>(c->Decl);
    return f && ast::isa<ast::IdentExpr>(f->Object) && decl && methodOwner_.contains(decl) ? c : nullptr;
  }
  if (c->Kind == tc::CalleeKind::Carrier)
    return pieceCarrierArgs_.contains(e) || (fs_->want.known && fs_->want.ty) ? c : nullptr;
  if (c->Kind == tc::CalleeKind::Variant)
    return ast::isa<ast::PascalExpr>(e->Callee) && (pieceVariantTyped(e, *c) || pieceVariantArgs_.contains(e)) ? c
                                                                                                             : nullptr;
  // G.parse(text): the grammar is found by its name there too, unless a
  // specialised sub named parse may take the call.
  if (c->Kind == tc::CalleeKind::GrammarParse) return specialisedNames_.contains("parse") ? nullptr : c;
  // Regex.escape(s) and its kin: the checker's record names the function,
  // whatever sub of the module bears its name (Regex is no value to call
  // one on in the method form).
  if (c->Kind == tc::CalleeKind::RegexAssoc) return c;
  // f(a)(b): the function value a call gives, typed by that call's
  // declared result as it is lowered.
  if (c->Kind == tc::CalleeKind::FuncValue) return ast::isa<ast::CallExpr>(e->Callee) ? c : nullptr;
  if (c->Kind != tc::CalleeKind::Sub) return nullptr;
  // x.f(...): the sub is found by its name unless x may have a method f
  // of its own, which is told of a call's value by the callee's declared
  // result: a receiver typed in the piece itself, and no call.
  if (c->MethodForm) {
    auto* f = ast::cast<ast::FieldExpr>(e->Callee);
    if (auto* recv = ast::dynCast<ast::CallExpr>(f->Object)) {
      auto* decl = ast::dynCast<ast::SubDecl>(c->Decl);
      return decl && !decl->TypeParams.empty() && pieceReceiverCallTyped(recv) ? c : nullptr;
    }
    return pieceArgTyped(f->Object) ? c : nullptr;
  }
  return ast::isa<ast::IdentExpr>(e->Callee) || ast::isa<ast::QualifiedExpr>(e->Callee) ? c : nullptr;
}

// A generic sub called in the method form on a call's value: such a
// receiver is typed by the declared result of the plain sub it calls (no
// function, nothing left open), and reaches the generic sub unless that
// result is a class or an enum, which may have a method of the name.
bool Lowerer::pieceReceiverCallTyped(const ast::CallExpr* recv) {
  if (!ast::isa<ast::IdentExpr>(recv->Callee) && !ast::isa<ast::QualifiedExpr>(recv->Callee)) return false;
  const tc::Callee* k = fs_->info->PieceCalleeOf(recv);
  auto* decl = k && k->Kind == tc::CalleeKind::Sub && !k->MethodForm ? ast::dynCast<ast::SubDecl>(k->Decl) : nullptr;
  auto unit = decl ? unitOf_.find(decl) : unitOf_.end();
  if (unit == unitOf_.end() || !decl->TypeParams.empty() || !ReturnedLambdas(decl).empty()) return false;
  const tc::Func* sig = tc::SubSig(unit->second->info, decl);
  if (!sig || !sig->Ret || tc::isUnknown(sig->Ret) || tc::is<tc::ClassType>(sig->Ret) || tc::is<tc::EnumType>(sig->Ret))
    return false;
  return static_cast<bool>(tys_.FromChecked(sig->Ret, {}));
}

namespace {

// Visits the nodes of the sub's body, parents first, until `visit` says
// to stop (false).
template <class F>
void walkBody(const ast::SubDecl* root, F visit) {
  std::vector<const ast::Node*> todo{root->Body, root->ExprBody};
  while (!todo.empty()) {
    const ast::Node* n = todo.back();
    todo.pop_back();
    if (!n) continue;
    if (!visit(n)) return;
    ast::forEachChild(n, [&](const ast::Node* c) { todo.push_back(c); });
  }
}

// Whether `name` is bound in the sub only by its parameters and by plain
// bindings the checker typed: the names whose types are known in a piece.
bool knownInPieces(const ast::SubDecl* root, const tc::TypeInfo* info, const std::string& name) {
  bool bound = std::ranges::any_of(root->Params, [&](const ast::Param* p) { return p->Name == name; });
  bool other = false;
  walkBody(root, [&](const ast::Node* n) {
    if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == name) {
      bound = true;
      other = other || !b->Init || !tc::TypeOf(info, b->Init);
    } else if (auto* f = ast::dynCast<ast::ForStmt>(n)) {
      for (const std::string& v : f->Vars) other = other || v == name;
    } else if (auto* bp = ast::dynCast<ast::BindingPattern>(n)) {
      other = other || bp->Name == name;
    } else if (auto* p = ast::dynCast<ast::Param>(n)) {
      other = other || p->Name == name;  // a lambda's
    }
    return !other;
  });
  return bound && !other;
}

// Whether a statement of the sub binds `name`.
bool boundInBody(const ast::SubDecl* root, const std::string& name) {
  bool bound = false;
  walkBody(root, [&](const ast::Node* n) {
    auto* b = ast::dynCast<ast::BindingStmt>(n);
    return !(bound = b && b->Name == name);
  });
  return bound;
}

// Whether every binding of `name` in the sub, and a parameter of that
// name, has one checker type: a name in a piece is typed by one of them.
bool oneType(const ast::SubDecl* root, const tc::TypeInfo* info, const std::string& name) {
  const tc::Type* seen = nullptr;
  bool one = true;
  auto note = [&](const tc::Type* t) {
    if (!t || (seen && !seen->Equal(t))) one = false;
    seen = t;
  };
  if (const tc::Func* sig = tc::SubSig(info, root))
    for (std::size_t i = 0; i < root->Params.size() && i < sig->Params.size(); ++i)
      if (root->Params[i]->Name == name) note(sig->Params[i]);
  walkBody(root, [&](const ast::Node* n) {
    if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == name)
      note(b->Init ? tc::TypeOf(info, b->Init) : nullptr);
    return one;
  });
  return one;
}

void typeNames(const ast::TypeExpr* t, std::vector<std::string_view>& out) {
  if (!t) return;
  out.push_back(t->Name);
  for (const ast::TypeExpr* p : t->Params) typeNames(p, out);
}

// Whether a generic sub declares its result and every type parameter that
// result names is named by a parameter too: a call's arguments then tell
// the result's type.
bool resultBoundByParams(const ast::SubDecl* decl) {
  if (!decl->RetType) return false;
  std::vector<std::string_view> ret, params;
  typeNames(decl->RetType, ret);
  for (const ast::Param* p : decl->Params) typeNames(p->TypeAnn, params);
  return std::ranges::all_of(ret, [&](std::string_view n) {
    return std::ranges::find(decl->TypeParams, n) == decl->TypeParams.end() || std::ranges::find(params, n) != params.end();
  });
}

// An expression of literals, names and operators: what is typed alike in a
// piece and elsewhere, each name by the kind of its local.
bool plainPieceExpr(const ast::Node* n) {
  switch (n->kind()) {
    case ast::NodeKind::IntLiteral:
    case ast::NodeKind::FloatLiteral:
    case ast::NodeKind::BoolLiteral:
    case ast::NodeKind::IdentExpr: return true;
    case ast::NodeKind::StringLiteral: {
      auto* s = ast::cast<ast::StringLiteral>(n);
      return s->Pieces.empty() && s->Unclosed == std::string::npos;
    }
    case ast::NodeKind::UnaryExpr: return plainPieceExpr(ast::cast<ast::UnaryExpr>(n)->Expr);
    case ast::NodeKind::BinaryExpr: {
      auto* b = ast::cast<ast::BinaryExpr>(n);
      return plainPieceExpr(b->Left) && plainPieceExpr(b->Right);
    }
    default: return false;
  }
}

// An operator whose value is a Bool or a Str whatever its operands are.
bool typedByOperator(std::string_view op) {
  static constexpr std::string_view kTyped[] = {"==", "!=", "<", ">", "<=", ">=", "&&", "||", "~"};
  return std::ranges::find(kTyped, op) != std::end(kTyped);
}

// Whether `n` builds an Option or a Result by its constructor's name,
// whose sides are taken from the context.
bool carrierConstructor(const ast::Node* n) {
  auto named = [](const ast::Node* c) {
    auto* p = ast::dynCast<ast::PascalExpr>(c);
    return p && (p->Name == "Some" || p->Name == "None" || p->Name == "Ok" || p->Name == "Err");
  };
  if (auto* c = ast::dynCast<ast::CallExpr>(n)) return named(c->Callee);
  return named(n);
}

// Whether the tree holds such a construction, pieces of literals aside.
bool holdsCarrierConstructor(const ast::Node* n) {
  if (!n) return false;
  if (carrierConstructor(n)) return true;
  bool found = false;
  ast::forEachChild(n, [&](const ast::Node* c) { found = found || holdsCarrierConstructor(c); });
  return found;
}

}  // namespace

// A generic sub called in a piece is instantiated by the types of its
// arguments as the piece itself tells them, and the call is refused where
// they tell none: an argument must be a literal, a name whose type is
// known (knownInPieces), an element of such a name, an operator whose type
// its operands tell, or a call of a sub that is not generic or of a generic
// one whose arguments are such.
bool Lowerer::pieceArgTyped(const ast::Node* a) {
  switch (a->kind()) {
    case ast::NodeKind::IntLiteral:
    case ast::NodeKind::FloatLiteral:
    case ast::NodeKind::BoolLiteral:
    case ast::NodeKind::UnitLiteral:
    case ast::NodeKind::StringLiteral: return true;
    // A collection by its first element.
    case ast::NodeKind::ListLiteral: {
      auto* l = ast::cast<ast::ListLiteral>(a);
      return !l->Elems.empty() && pieceArgTyped(l->Elems[0]);
    }
    case ast::NodeKind::MapLiteral: {
      auto* m = ast::cast<ast::MapLiteral>(a);
      return !m->Pairs.empty() && pieceArgTyped(m->Pairs[0]->Value);
    }
    case ast::NodeKind::IdentExpr: {
      const ast::SubDecl* root = fs_->root;
      const std::string& name = ast::cast<ast::IdentExpr>(a)->Name;
      if (!root || fs_->parent || !knownInPieces(root, fs_->info, name)) return false;
      if (fs_->subst.empty()) return true;
      // In an instantiation of a generic sub, a parameter is typed by its
      // instantiation's annotation, and no other name is.
      if (methodOwner_.contains(root) || genericOwner_.contains(root)) return false;
      return std::ranges::any_of(root->Params, [&](const ast::Param* p) { return p->Name == name && p->TypeAnn; }) &&
             !boundInBody(root, name);
    }
    case ast::NodeKind::IndexExpr: return pieceArgTyped(ast::cast<ast::IndexExpr>(a)->Object);
    // `!x` is a Bool, `-x` of its operand's type.
    case ast::NodeKind::UnaryExpr: {
      auto* u = ast::cast<ast::UnaryExpr>(a);
      return u->Op == "!" || pieceArgTyped(u->Expr);
    }
    case ast::NodeKind::BinaryExpr: {
      auto* b = ast::cast<ast::BinaryExpr>(a);
      return typedByOperator(b->Op) || (pieceArgTyped(b->Left) && pieceArgTyped(b->Right));
    }
    case ast::NodeKind::CallExpr: {
      auto* e = ast::cast<ast::CallExpr>(a);
      const tc::Callee* c = pieceSubCallee(e);
      auto* decl = c && c->Kind == tc::CalleeKind::Sub ? ast::dynCast<ast::SubDecl>(c->Decl) : nullptr;
      if (!decl) return false;
      if (decl->TypeParams.empty()) return true;
      // A generic sub's call in the plain form: its instantiation is made
      // by the types of its arguments, found alike, and the call is typed
      // by the result that instantiation gives.
      return !c->MethodForm && resultBoundByParams(decl) &&
             std::ranges::none_of(decl->Params, [&](const ast::Param* p) { return OpenFuncParam(decl, p); }) &&
             std::ranges::all_of(e->Args, [&](const ast::Node* x) { return pieceArgTyped(x); });
    }
    default: return false;
  }
}

// Of an Option or a Result, the payload's type in a piece is found from a
// binding's local, the declared result of a plain sub called there
// (pieceCarrierTyped), `get` of a list typed there, or the Option[Match] of
// `~~`, and the lambda's parameter is bound to it: map and filter are taken
// there with a body typed by its operands, and and_then of a match with a
// body that is one capture of its parameter (an Option[Str]). and_then and
// or_else of such a receiver are taken with a body that is one carrier typed
// there alike (a plain sub's declared result, `get` of such a list), so the
// callback's carrier is the checker's (and the receiver's payloads scalars or
// Str, the only payloads held there).
bool Lowerer::pieceCarrierCallbackTaken(const BuiltinCall& c, const ast::LambdaExpr* l) {
  const ast::Node* recv = c.args[0];
  auto* b = ast::dynCast<ast::BinaryExpr>(recv);
  const bool typedRecv = pieceCarrierReceiver(recv, 0);
  if (c.row->name == "and_then" || c.row->name == "or_else") {
    const ast::Node* body = l->ExprBody;
    if (!body && l->Body && l->Body->Stmts.size() == 1)
      if (auto* st = ast::dynCast<ast::ExprStmt>(l->Body->Stmts[0])) body = st->Expr;
    if (!body || l->Params.size() > 1) return false;
    if (typedRecv && PlainCarrier(tyOf(recv)) && (pieceCarrierTyped(body, 0) || pieceListGet(body))) return true;
    auto* cap = ast::dynCast<ast::CaptureExpr>(body);
    auto* param = cap ? ast::dynCast<ast::IdentExpr>(cap->Object) : nullptr;
    return c.row->name == "and_then" && b && b->Op == "~~" && param && l->Params.size() == 1 &&
           param->Name == l->Params[0]->Name;
  }
  // unwrap_or_else's fallback gives the payload, which it holds as a scalar.
  if (c.row->name == "unwrap_or_else")
    return typedRecv && PlainCarrier(tyOf(recv)) && l->Params.size() <= 1 && pieceLambdaTyped(l);
  if (c.row->name != "map" && c.row->name != "filter" && c.row->name != "map_err") return false;
  return typedRecv && pieceLambdaTyped(l);
}

// A carrier typed in a piece: a binding's, a plain sub's declared result,
// `get` of a list typed there, or the carrier map, map_err or filter of
// such a receiver makes, by the body typed by its operands (that lambda is
// held to these rules when it is lowered).
bool Lowerer::pieceCarrierReceiver(const ast::Node* recv, int depth) {
  if (depth > 8) return false;
  if (ast::isa<ast::IdentExpr>(recv) || pieceCarrierTyped(recv, 0) || pieceListGet(recv)) return true;
  auto* c = ast::dynCast<ast::CallExpr>(recv);
  auto* f = c ? ast::dynCast<ast::FieldExpr>(c->Callee) : nullptr;
  if (!f || !c->Named.empty() || !pieceBuiltin(c) || subNamed(f->Name)) return false;
  if (f->Name != "map" && f->Name != "map_err" && f->Name != "filter") return false;
  return c->Args.size() == 1 && ast::isa<ast::LambdaExpr>(c->Args[0]) && pieceCarrierReceiver(f->Object, depth + 1);
}

// `get` of a list typed in a piece, by an index typed there: an Option of
// the list's elements.
bool Lowerer::pieceListGet(const ast::Node* n) {
  auto* c = ast::dynCast<ast::CallExpr>(n);
  auto* f = c ? ast::dynCast<ast::FieldExpr>(c->Callee) : nullptr;
  return f && f->Name == "get" && c->Named.empty() && c->Args.size() == 1 && pieceBuiltin(c) && !subNamed(f->Name) &&
         plainPieceExpr(c->Args[0]) && pieceListReceiver(f->Object, 1);
}

bool Lowerer::pieceLambdaTyped(const ast::LambdaExpr* l) {
  if (l->ExprBody) return pieceBodyExpr(l->ExprBody, 0);
  if (!l->Body || l->Body->Stmts.empty()) return false;
  return !ast::isa<ast::BindingStmt>(l->Body->Stmts.back()) &&
         std::ranges::all_of(l->Body->Stmts, [&](const ast::Node* st) { return pieceBodyStmt(st, 0); });
}

// A piece's call of a row of the prelude, by the checker's record of the
// piece where it keeps one.
bool Lowerer::pieceBuiltin(const ast::CallExpr* c) const {
  const tc::Callee* k = fs_->info->PieceCalleeOf(c);
  return !k || k->Kind == tc::CalleeKind::Builtin;
}

// In a piece a row's callback is built only where the piece itself types
// it: the receiver's element type is found from a binding's local, a
// literal's elements, the values or keys of a map's binding, or the list a
// take, drop, reverse, map or filter of such a receiver gives, the lambda's parameter is bound to a local of
// that type and the body is typed by its operands. A lambda whose body is
// built of such expressions (pieceLambdaTyped), over such a receiver, is
// built there as elsewhere; anything else is declined.
bool Lowerer::pieceListReceiver(const ast::Node* recv, int depth) {
  if (depth > 8) return false;
  if (ast::isa<ast::IdentExpr>(recv)) return true;
  if (auto* lit = ast::dynCast<ast::ListLiteral>(recv))
    return !lit->Elems.empty() && std::ranges::all_of(lit->Elems, plainPieceExpr);
  auto* c = ast::dynCast<ast::CallExpr>(recv);
  auto* f = c ? ast::dynCast<ast::FieldExpr>(c->Callee) : nullptr;
  if (!f || !c->Named.empty() || !pieceBuiltin(c) || subNamed(f->Name)) return false;
  if (f->Name == "take" || f->Name == "drop")
    return c->Args.size() == 1 && plainPieceExpr(c->Args[0]) && pieceListReceiver(f->Object, depth + 1);
  if (f->Name == "reverse") return c->Args.empty() && pieceListReceiver(f->Object, depth + 1);
  // The values or keys of a map a binding holds, whose local tells their
  // type.
  if (f->Name == "values" || f->Name == "keys") return c->Args.empty() && ast::isa<ast::IdentExpr>(f->Object);
  // Its own lambda is held to these rules when it is lowered; sort_by
  // keeps the elements' type.
  if (f->Name == "map" || f->Name == "filter" || f->Name == "sort_by")
    return c->Args.size() == 1 && ast::isa<ast::LambdaExpr>(c->Args[0]) && pieceListReceiver(f->Object, depth + 1);
  return false;
}

// Literals, names and operators; an if whose branches are one such
// expression or a return of one; a call of a sub that is not generic; and
// trim, upper and lower of a text, in either form: what is typed by its
// operands in a piece as the checker types it.
bool Lowerer::pieceBodyExpr(const ast::Node* n, int depth) {
  if (!n || depth > 16) return false;
  switch (n->kind()) {
    case ast::NodeKind::UnaryExpr: return pieceBodyExpr(ast::cast<ast::UnaryExpr>(n)->Expr, depth + 1);
    case ast::NodeKind::BinaryExpr: {
      auto* b = ast::cast<ast::BinaryExpr>(n);
      return b->Op != "~~" && pieceBodyExpr(b->Left, depth + 1) && pieceBodyExpr(b->Right, depth + 1);
    }
    case ast::NodeKind::IfExpr: {
      auto* i = ast::cast<ast::IfExpr>(n);
      auto branch = [&](const ast::Block* blk) {
        return blk && blk->Stmts.size() == 1 && !ast::isa<ast::BindingStmt>(blk->Stmts[0]) &&
               pieceBodyStmt(blk->Stmts[0], depth + 1);
      };
      if (!i->Else || !pieceBodyExpr(i->Cond, depth + 1) || !branch(i->Then) || !branch(i->Else)) return false;
      return std::ranges::all_of(i->ElseIfs, [&](const ast::ElseIf* e) {
        return pieceBodyExpr(e->Cond, depth + 1) && branch(e->Then);
      });
    }
    // A field of such a value (a lambda's parameter bound to a class), read
    // by the class's layout, where the piece's record tells its type too
    // (not a generic class's field, which it types by the parameter).
    case ast::NodeKind::FieldExpr: {
      auto* f = ast::cast<ast::FieldExpr>(n);
      return tys_.FromChecked(fs_->info->PieceTypeOf(f), fs_->subst) && pieceBodyExpr(f->Object, depth + 1);
    }
    case ast::NodeKind::CallExpr: {
      auto* c = ast::cast<ast::CallExpr>(n);
      if (!c->Named.empty()) return false;
      if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee)) {
        if (subNamed(f->Name) || !pieceBuiltin(c)) return false;
        if (f->Name == "trim" || f->Name == "upper" || f->Name == "lower")
          return c->Args.empty() && pieceBodyExpr(f->Object, depth + 1);
        // The sum or the count of a list it types there (its elements by
        // their operands).
        if (f->Name == "sum" || f->Name == "count") return c->Args.empty() && pieceListReceiver(f->Object, depth + 1);
        // The tag of a carrier it types there, tested.
        if (f->Name == "is_some" || f->Name == "is_none" || f->Name == "is_ok" || f->Name == "is_err")
          return c->Args.empty() && pieceCarrierReceiver(f->Object, depth + 1);
        // unwrap_or of a carrier it types by the callee's declared result.
        if (f->Name == "unwrap_or")
          return c->Args.size() == 1 && pieceCarrierTyped(f->Object, depth + 1) && pieceBodyExpr(c->Args[0], depth + 1);
        // unwrap_or_else of such a carrier, its fallback a lambda it types
        // alike, its parameter bound to the error.
        if (f->Name == "unwrap_or_else") {
          auto* l = c->Args.size() == 1 ? ast::dynCast<ast::LambdaExpr>(c->Args[0]) : nullptr;
          return l && l->Params.size() <= 1 && pieceCarrierTyped(f->Object, depth + 1) && pieceLambdaTyped(l);
        }
        return false;
      }
      // trim, upper and lower of a text in the plain form, alike.
      if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
          id && (id->Name == "trim" || id->Name == "upper" || id->Name == "lower") && !subNamed(id->Name) &&
          pieceBuiltin(c))
        return c->Args.size() == 1 && pieceBodyExpr(c->Args[0], depth + 1);
      const tc::Callee* k = pieceSubCallee(c);
      auto* decl = k && k->Kind == tc::CalleeKind::Sub ? ast::dynCast<ast::SubDecl>(k->Decl) : nullptr;
      return decl && decl->TypeParams.empty() && ast::isa<ast::IdentExpr>(c->Callee) &&
             std::ranges::all_of(c->Args, [&](const ast::Node* a) { return pieceBodyExpr(a, depth + 1); });
    }
    default: return plainPieceExpr(n);
  }
}

// Some(x), Ok(x), Err(x) or None given straight to a parameter of a plain
// sub, built as the parameter's Option or Result of Int, Float, Bool or
// Str.
void Lowerer::pieceCarrierArg(const ast::Node* a, const Ty* param) {
  if (!PlainCarrier(param)) return;
  auto named = [&](const ast::Node* n, bool bare) {
    auto* p = ast::dynCast<ast::PascalExpr>(n);
    if (!p) return false;
    return bare ? p->Name == "None" : p->Name == "Some" || p->Name == "Ok" || p->Name == "Err";
  };
  auto* call = ast::dynCast<ast::CallExpr>(a);
  if ((call && call->Named.empty() && named(call->Callee, false)) || named(a, true)) pieceCarrierArgs_[a] = param;
}

// A variant of a generic enum given straight to a plain sub's parameter of
// one of its instances: where the payloads' types tell no instance, the
// one the parameter names is built (which the
// checker's record of the piece then gives too).
void Lowerer::pieceVariantArg(const ast::Node* a, const Ty* param) {
  if (param->kind != TyKind::Enum || param->args.empty()) return;
  auto* call = ast::dynCast<ast::CallExpr>(a);
  if (!call || !call->Named.empty() || !ast::isa<ast::PascalExpr>(call->Callee)) return;
  const tc::Callee* c = fs_->info->PieceCalleeOf(call);
  const tc::EnumType* owner = VariantEnum(c);
  if (owner && tys_.DeclOf(owner) == param->decl) pieceVariantArgs_[a] = param;
}

// An Option or Result of Int, Float, Bool or Str made by a call of a plain
// sub (by its declared result) or by parse_int of such an expression.
bool Lowerer::pieceCarrierTyped(const ast::Node* n, int depth) {
  auto* c = ast::dynCast<ast::CallExpr>(n);
  if (!c || !c->Named.empty() || depth > 16) return false;
  if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee); id && id->Name == "parse_int" && !subNamed(id->Name))
    return pieceBuiltin(c) && c->Args.size() == 1 && pieceBodyExpr(c->Args[0], depth + 1);
  if (!pieceReceiverCallTyped(c)) return false;
  const tc::Callee* k = fs_->info->PieceCalleeOf(c);
  const tc::Func* sig = tc::SubSig(unitOf_.at(k->Decl)->info, ast::cast<ast::SubDecl>(k->Decl));
  auto t = tys_.FromChecked(sig->Ret, {});
  return t && PlainCarrier(*t) &&
         std::ranges::all_of(c->Args, [&](const ast::Node* a) { return pieceBodyExpr(a, depth + 1); });
}

bool Lowerer::pieceBodyStmt(const ast::Node* st, int depth) {
  if (auto* e = ast::dynCast<ast::ExprStmt>(st)) return pieceBodyExpr(e->Expr, depth);
  // A binding it gives the type of its value: a `$` name bound once.
  if (auto* b = ast::dynCast<ast::BindingStmt>(st))
    return !b->Mut && !b->TypeAnn && b->Name.starts_with('$') && pieceBodyExpr(b->Init, depth);
  if (auto* r = ast::dynCast<ast::ReturnStmt>(st)) return r->Value && pieceBodyExpr(r->Value, depth);
  return false;
}

// A variant of a generic enum built in a piece is named by the types the
// piece itself tells for the payloads that name a type parameter, as the
// scan before any body finds them: a literal, a name the sub binds at one
// type only (a parameter or plain bindings), or an operator over those. A
// variant of an enum that is not generic is found by its name.
bool Lowerer::pieceVariantTyped(const ast::CallExpr* e, const tc::Callee& c) {
  auto* v = ast::dynCast<ast::VariantDecl>(c.Decl);
  auto* en = ast::dynCast<ast::EnumDecl>(tys_.DeclOf(c.Owner));
  if (!v || !en || v->Params.size() != e->Args.size()) return false;
  if (en->TypeParams.empty()) return true;
  const ast::SubDecl* root = fs_->root;
  if (!root || fs_->parent || !fs_->subst.empty()) return false;
  // A loop's, a pattern's or a lambda's variable it types only as it
  // compiles the body, by the variable's local: the instance so named is
  // built where it makes one already.
  std::optional<bool> made;
  auto madeAlready = [&] {
    if (!made) {
      auto t = tys_.FromChecked(fs_->info->PieceInstTypeOf(e), {});
      made = t && madeVariantInst(*t);
    }
    return *made;
  };
  std::function<bool(const ast::Node*)> typed = [&](const ast::Node* a) {
    switch (a->kind()) {
      case ast::NodeKind::IntLiteral:
      case ast::NodeKind::FloatLiteral:
      case ast::NodeKind::BoolLiteral:
      case ast::NodeKind::StringLiteral: return true;
      case ast::NodeKind::IdentExpr: {
        const std::string& name = ast::cast<ast::IdentExpr>(a)->Name;
        if (knownInPieces(root, fs_->info, name) && oneType(root, fs_->info, name)) return true;
        return !boundInBody(root, name) && madeAlready();
      }
      case ast::NodeKind::BinaryExpr: {
        auto* b = ast::cast<ast::BinaryExpr>(a);
        return typedByOperator(b->Op) || (typed(b->Left) && typed(b->Right));
      }
      default: return false;
    }
  };
  for (std::size_t i = 0; i < v->Params.size(); ++i) {
    const ast::TypeExpr* ann = v->Params[i]->TypeAnn;
    const bool param = ann && ann->Params.empty() && std::ranges::find(en->TypeParams, ann->Name) != en->TypeParams.end();
    if (param && !typed(e->Args[i])) return false;
  }
  return true;
}

// Whether the instantiation `t` of a generic enum, of scalars and Str, is
// made before any body, where the checker's records
// tell it: a variant call of checked code outside generic bodies builds it,
// or a parameter or the result of a sub that is not generic names it.
bool Lowerer::madeVariantInst(const Ty* t) {
  if (!madeVariantInsts_) {
    madeVariantInsts_.emplace();
    auto note = [&](const tc::Type* inst) {
      if (!inst) return;
      auto ty = tys_.FromChecked(inst);
      if (ty && (*ty)->kind == TyKind::Enum && std::ranges::all_of((*ty)->args, PlainTy))
        madeVariantInsts_->insert(*ty);
    };
    for (const Unit& u : units_) {
      if (!u.info) continue;
      u.info->forEachInstType([&](const ast::Node* n, const tc::Type* inst) {
        auto* call = ast::dynCast<ast::CallExpr>(n);
        const tc::Callee* c = call ? tc::CalleeOf(u.info, call) : nullptr;
        if (c && c->Kind == tc::CalleeKind::Variant) note(inst);
      });
      auto header = [&](const ast::SubDecl* s) {
        if (!s->TypeParams.empty()) return;
        for (const ast::Param* p : s->Params) note(u.info->InstTypeOf(p->TypeAnn));
        note(u.info->InstTypeOf(s->RetType));
      };
      for (const ast::Node* d : u.prog->Decls) {
        if (auto* s = ast::dynCast<ast::SubDecl>(d)) header(s);
        if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && c->TypeParams.empty()) std::ranges::for_each(c->Subs, header);
        if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && e->TypeParams.empty()) std::ranges::for_each(e->Subs, header);
      }
    }
  }
  return madeVariantInsts_->contains(t);
}

// Such a call is taken when a carrier's row of that name is a method of
// the other carrier and no sub bears the name: the receiver is lowered,
// then the arguments that are no lambda, and the program stops with the
// interpreter's message.
std::optional<Operand> Lowerer::otherCarrierCall(const ast::CallExpr* e) {
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  if (!f || !e->Named.empty() || inPiece_ || subNamed(f->Name)) return std::nullopt;
  if (!prelude::namedHas(f->Name, prelude::kCarrierFn) && !prelude::namedHas(f->Name, prelude::kCarrierHigherOrder))
    return std::nullopt;
  const tc::Type* t = tc::TypeOf(fs_->info, f->Object);
  // A carrier's row on such a call's value: the program stopped before it.
  if (t && tc::isUnknown(t) && prelude::namedHas(f->Name, prelude::kCarrierFn)) {
    Operand recv = expr(f->Object);
    if (failed() || recv.ty->kind == TyKind::Never) return recv;
    return decline(e, "a call on a value the checker left unknown");
  }
  const bool option = tc::is<tc::Option>(t);
  if (!option && !tc::is<tc::Result>(t)) return std::nullopt;
  const std::optional<prelude::Builtin> b = prelude::builtinNamed(f->Name);
  if (!b) return std::nullopt;
  const unsigned on = prelude::row(*b).recv;
  std::string_view want;
  if (option && on == prelude::kOnResult) want = "a Result";
  if (!option && on == prelude::kOnOption) want = "an Option";
  if (!option && on == (prelude::kOnList | prelude::kOnOption)) want = "a List or Option";
  if (want.empty()) return std::nullopt;
  Operand recv = expr(f->Object);
  if (failed()) return Operand{};
  if (recv.ty->kind == TyKind::Never) return recv;
  std::vector<Operand> args;
  for (const ast::Expr* a : e->Args) {
    if (ast::isa<ast::LambdaExpr>(a)) continue;
    args.push_back(expr(a));
    if (failed()) return Operand{};
  }
  const std::string msg = f->Name + " expects " + std::string(want) + (option ? ", got Option" : ", got Result");
  emit(Op::RuntimeError, e, -1, strConst(msg));
  discard(f->Object, recv);
  for (const Operand& a : args) discard(e, a);
  return constant(TyKind::Never, 0);
}

// The interpreter computes the callee, then fails naming its type; nothing
// follows, so the call gives Never.
Operand Lowerer::callOfNoFunction(const ast::CallExpr* e) {
  Operand callee = expr(e->Callee);
  if (failed()) return {};
  if (callee.ty->kind == TyKind::Func) return decline(e, "a call of a function value the checker did not type");
  emit(Op::RuntimeError, e, -1, strConst("cannot call " + std::string(callee.ty->RuntimeName())));
  discard(e->Callee, callee);
  return constant(TyKind::Never, 0);
}

// Such an argument's parameter is given a zero of its C type where one is
// known: a scalar, Str, a list, a map, a carrier or an enum
// that is not generic, of a sub that is not generic; others decline.
Operand Lowerer::neverArgs(const ast::CallExpr* e, const ast::SubDecl* decl, const std::vector<Operand>& args) {
  if (!decl->TypeParams.empty() || openSub(decl)) return decline(e, "a generic call of an argument that never yields");
  const Job& job = jobs_[plain_.at(decl)];
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].ty->kind != TyKind::Never) continue;
    const Ty* p = job.params[i];
    const bool zero = PlainTy(p) || p->kind == TyKind::List || p->kind == TyKind::Map || CarrierTy(p) ||
                      (p->kind == TyKind::Enum && p->args.empty());
    if (!zero) return decline(e, "an argument that never yields for a parameter of type " + p->String());
  }
  for (const Operand& a : args) discard(e, a);
  return constant(TyKind::Never, 0);
}

// In a piece, a match is taken over a subject found to be an Option, a
// Result or an enum: a binding, a call of a sub that is not generic, a
// method's or a row's value, a variant, a carrier's constructor whose
// record tells both sides (`Some(3)`). A scalar subject, a carrier that
// would have to be inferred (`None`, a generic sub's result), and arms
// building a carrier by its constructor are refused.
bool Lowerer::pieceMatchTaken(const ast::MatchExpr* m) {
  auto subject = tys_.FromChecked(recordOf(m->Subject), fs_->subst);
  // A binding of a generic enum: the piece's record names the enum alone,
  // the binding's slot its instantiation.
  if (auto* id = ast::dynCast<ast::IdentExpr>(m->Subject); !subject && id) {
    const Binding* b = lookup(id->Name);
    const Ty* held = b ? fs_->fn->slots[b->slot].ty : nullptr;
    if (held && held->kind == TyKind::Enum && !held->args.empty() &&
        tys_.Admits(recordOf(m->Subject), held, fs_->subst))
      subject = held;
  }
  // A variant of a generic enum fixing none of its parameters: built as
  // the one instance the program makes, in a piece too.
  if (!subject)
    if (const tc::Type* inst = openVariantInst(m->Subject)) subject = tys_.FromChecked(inst);
  if (!subject) return false;
  const TyKind k = (*subject)->kind;
  if (k != TyKind::Option && k != TyKind::Result && k != TyKind::Enum) return false;
  if (auto* call = ast::dynCast<ast::CallExpr>(m->Subject)) {
    const tc::Callee* c = fs_->info->PieceCalleeOf(call);
    auto* decl = c ? ast::dynCast<ast::SubDecl>(c->Decl) : nullptr;
    if (decl && !decl->TypeParams.empty()) return false;
  }
  auto value = tys_.FromChecked(recordOf(m), fs_->subst);
  if (value && ((*value)->kind == TyKind::Option || (*value)->kind == TyKind::Result))
    for (const ast::MatchArm* arm : m->Arms)
      if (holdsCarrierConstructor(arm->Body)) return false;
  return true;
}

// A carrier's constructor as a piece's match subject is built as the
// carrier the piece's record tells (pieceMatchTaken), as a constructor
// given for a parameter is built as the parameter's.
PieceWant Lowerer::pieceSubjectWant(const ast::MatchExpr* m) {
  if (!inPiece_ || !carrierConstructor(m->Subject)) return {};
  auto subject = tys_.FromChecked(recordOf(m->Subject), fs_->subst);
  return subject && CarrierTy(*subject) ? PieceWant{true, *subject} : PieceWant{};
}

// The receiver is the sub's first argument; a generic sub is called as
// the instantiation the checker's signature of the call gives, as in the
// plain form.
Operand Lowerer::methodFormSubCall(const ast::CallExpr* e, const tc::Callee& c) {
  auto* decl = ast::dynCast<ast::SubDecl>(c.Decl);
  if (!decl || !e->Named.empty()) return decline(e, "a call of this form");
  return subCall(e, decl, c.Sig, CallArgs(e, true));
}

}  // namespace vorn::lower
