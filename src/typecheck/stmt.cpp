// Statements and blocks: a block has the type of its last statement, which a
// body's declared result is compared with; every `return` is compared with
// the declared result where it stands, and is typed as its value. Bindings decide between a new binding and an
// assignment to a mutable one; closures may neither read nor assign the
// mutable bindings of an enclosing body.
// Tested by tests/unit/typecheck_stmt_test.cpp.
#include "typecheck/checker.h"

namespace vorn::typecheck {

const Type* Checker::checkBlock(TypeEnv& scope, const ast::Block* block) {
  if (!block) return unitType();
  DepthGuard guard(*this, block);
  if (guard.tooDeep()) return unknownType();
  const Type* last = unitType();
  for (const ast::Node* s : block->Stmts) {
    if (unwinding_ == depth_) unwinding_ = 0;  // a new statement is no follow-on
    last = checkStmt(scope, s);
  }
  return last;
}

const Type* Checker::checkChildBlock(TypeEnv& scope, const ast::Block* block) {
  TypeEnv child = scope.NewChild();
  return checkBlock(child, block);
}

const Type* Checker::checkStmt(TypeEnv& scope, const ast::Node* stmt) {
  using K = ast::NodeKind;
  switch (stmt->kind()) {
    case K::ExprStmt: return inferExpr(scope, ast::cast<ast::ExprStmt>(stmt)->Expr);
    case K::ReturnStmt: return checkReturn(scope, *ast::cast<ast::ReturnStmt>(stmt));
    case K::BindingStmt: checkBinding(scope, *ast::cast<ast::BindingStmt>(stmt)); return unitType();
    case K::ForStmt: checkFor(scope, *ast::cast<ast::ForStmt>(stmt)); return unitType();
    case K::WhileStmt: checkWhile(scope, *ast::cast<ast::WhileStmt>(stmt)); return unitType();
    case K::Block: return checkChildBlock(scope, ast::cast<ast::Block>(stmt));
    case K::DeclStmt: checkDecl(scope, ast::cast<ast::DeclStmt>(stmt)->Decl); return unitType();
    case K::HatchStmt:  // reported by the concurrency walk; nothing inside is checked
    case K::SelectStmt: return unitType();
    default: add(stmt->Pos, "cannot check statement"); return unitType();
  }
}

// A returned value must fit the result its sub or lambda declares, wherever
// the `return` stands; a bare `return` gives Unit. Where none is declared
// the value is only fitted to the current result (a lambda's expected one),
// which records the filled type for the back end. The statement has the
// value's type either way, filled where that fits.
const Type* Checker::checkReturn(TypeEnv& scope, const ast::ReturnStmt& s) {
  const Type* t = s.Value ? inferExpr(scope, s.Value) : unitType();
  const Type* fitted = s.Value ? fitExpected(s.Value, t, retType_) : t;
  if (declaredRet_ && !assignable(fitted, declaredRet_)) {
    add(s.Value ? s.Value->Pos : s.Pos, "return value has type %s, expected %s", fitted, declaredRet_);
    return t;
  }
  return retType_ && fitted->Equal(retType_) ? fitted : t;
}

// `[mut] $name [: Type] = expr`. The new type is never compared with an
// existing binding's: an assignment may change the variable's type for the
// rest of the scope it is made in.
void Checker::checkBinding(TypeEnv& scope, const ast::BindingStmt& s) {
  const Type* init = inferExpr(scope, s.Init);
  const Type* t = init;
  if (s.TypeAnn) {
    t = resolveType(s.TypeAnn);
    info_->recordDeclType(&s, t);
    noteExpectedInst(s.Init, s.TypeAnn);
    const Type* fitted = fitExpected(s.Init, init, t);
    if (!fitted->Equal(t) && !isUnknown(init) && !isNever(init)) {
      add(s.Pos, "binding %s has type %s, expected %s", s.Name, fitted, t);
    }
  }
  if (s.Mut) {
    scope.SetMut(s.Name, t);
    return;
  }
  const TypeEnv::Lookup l = scope.Resolve(s.Name);
  if (l.found && l.found->mut) {
    if (l.crossed) {
      add(s.Pos, "cannot assign to captured mut binding %s inside a closure; bind it immutably first (§7.4)",
          s.Name);
    }
    scope.SetMut(s.Name, t);
    return;
  }
  scope.Set(s.Name, t);
}

// The loop variables and the body share one child scope; with a wrong
// variable count nothing is bound, and the body is checked all the same.
void Checker::checkFor(TypeEnv& scope, const ast::ForStmt& s) {
  const Type* iter = inferExpr(scope, s.Iter);
  TypeEnv loop = scope.NewChild();
  const std::size_t n = s.Vars.size();
  if (const Map* m = as<Map>(iter)) {
    if (n == 2) {
      loop.Set(s.Vars[0], m->Key);
      loop.Set(s.Vars[1], m->Val);
    } else {
      add(s.Pos, "for over map requires two variables");
    }
  } else if (const List* l = as<List>(iter)) {
    if (n == 1) {
      loop.Set(s.Vars[0], l->Elem);
    } else {
      add(s.Pos, "for over list requires one variable");
    }
  } else if (is<RangeType>(iter)) {
    if (n == 1) {
      loop.Set(s.Vars[0], intType());
    } else {
      add(s.Pos, "for over range requires one variable");
    }
  } else if (!isNever(iter)) {
    add(s.Pos, "cannot iterate over type %s", iter);
  }
  checkBlock(loop, s.Body);
}

void Checker::checkWhile(TypeEnv& scope, const ast::WhileStmt& s) {
  const Type* cond = inferExpr(scope, s.Cond);
  if (!cond->Equal(boolType()) && !isNever(cond)) add(s.Cond->Pos, "while condition must be Bool, got %s", cond);
  checkChildBlock(scope, s.Body);
}

}  // namespace vorn::typecheck
