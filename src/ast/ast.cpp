// Kind names, categories and the printed prefix forms of the syntax tree. One
// Printer appends every form to a single string, so printing a tree is linear
// in its size; `print` is the one switch over the node kinds.
// Tested by tests/unit/ast_test.cpp.
#include "ast/ast.h"

#include <algorithm>
#include <array>

#include "text/format.h"

namespace vorn::ast {

namespace {

// Each category is one bit, so a kind can belong to several at once: Block is kCatStmt | kCatExpr,
// 2 | 4 = 6, and passes both isStmt and isExpr. The node list spells these names, so they must be
// declared before the list is expanded into kindCats.
enum : unsigned { kCatDecl = 1, kCatStmt = 2, kCatExpr = 4, kCatPattern = 8 };

// Indexed by the numeric value of NodeKind. Enum and table expand the same list in the same order,
// so entry i names kind i. The size counts up to VariantPattern, so a kind listed after it gives
// too many initialisers and does not compile.
constexpr std::array<std::string_view, kNumNodeKinds> kindNames = {
#define VORN_AST_NAME(name, cats) "*ast." #name,
    VORN_AST_NODES(VORN_AST_NAME)
#undef VORN_AST_NAME
};

// Parallel to kindNames. A kind listed with 0, such as Param or MatchArm, shares no bit with any
// category and fails all four predicates.
constexpr std::array<unsigned, kNumNodeKinds> kindCats = {
#define VORN_AST_CATS(name, cats) cats,
    VORN_AST_NODES(VORN_AST_CATS)
#undef VORN_AST_CATS
};

// One shared bit is enough. Null is in no category, so the predicates built on this accept a null
// node and answer false.
bool hasCat(const Node* n, unsigned cat) {
  return n && (kindCats[static_cast<int>(n->kind())] & cat) != 0;
}

// Output order is simply call order: each helper appends to `out` and hands children back to
// print. The recursion goes as deep as the tree, which is why the larger forms live in helpers of
// their own.
class Printer {
 public:
  std::string out;

  void print(const Node* n);

 private:
  // By pointer and length: the by-reference append would give every call site
  // its own stack slot in sanitizer builds, and print recurses.
  [[gnu::noinline]] void put(std::string_view s) { out.append(s.data(), s.size()); }
  // " " and the form of each element.
  template <class T>
  void each(const std::vector<T*>& v) {
    // The space comes before each element, so a caller writes its head without a trailing one and
    // an empty list adds nothing: "(block" then ")" gives "(block)".
    for (const T* n : v) {
      put(" ");
      print(n);
    }
  }
  // The forms joined by " " (paramList, patternList, exprList).
  template <class T>
  void joined(const std::vector<T*>& v) {
    // Unlike `each`, no space leads the first element, so this fits directly after an opening
    // bracket; an empty list prints as "[]" or "{}".
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) put(" ");
      print(v[i]);
    }
  }
  void names(const std::vector<std::string>& v, std::string_view sep) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) put(sep);
      put(v[i]);
    }
  }
  // Brings its own leading space and vanishes when empty. {"K", "V"} gives " [K V]", separated by
  // spaces, where the arguments of a TypeExpr are separated by ", ".
  void typeParams(const std::vector<std::string>& v) {
    if (v.empty()) return;
    put(" [");
    names(v, " ");
    put("]");
  }
  // The head must open the parenthesis that is closed here: " (ret " with the type Int gives "
  // (ret Int)". An absent type leaves no trace, not even "<nil>".
  void optType(std::string_view head, const TypeExpr* t) {
    if (!t) return;
    put(head);
    print(t);
    put(")");
  }
  // The expression body wins if both are set; with neither, the null block prints as "<nil>".
  void body(const Node* exprBody, const Node* block) { print(exprBody ? exprBody : block); }

  [[gnu::noinline]] void literal(const Node* n);
  void typeExpr(const TypeExpr* t);
  void subDecl(const SubDecl* s);
  void callExpr(const CallExpr* c);
  void ifExpr(const IfExpr* e);
  void lambdaExpr(const LambdaExpr* l);
  void named(std::string_view head, const std::string& name, const TypeExpr* t);
};

// Forms built through a temporary string, kept out of print's frame.
void Printer::literal(const Node* n) {
  switch (n->kind()) {
    case NodeKind::IntLiteral: return put(std::to_string(cast<IntLiteral>(n)->Value));
    case NodeKind::FloatLiteral: return put(text::formatFloat(cast<FloatLiteral>(n)->Value));
    case NodeKind::StringLiteral: return put(text::quote(cast<StringLiteral>(n)->Value));
    // The default is for Production, whose raw body is quoted like a string. Any other kind would
    // fail the assertion in cast.
    default: return put(text::quote(cast<Production>(n)->Body));
  }
}

// Parameters go back through print, so nesting works to any depth: Map with the parameters Str and
// List[Int] gives "Map[Str, List[Int]]". Without parameters only the name is printed.
void Printer::typeExpr(const TypeExpr* t) {
  put(t->Name);
  if (t->Params.empty()) return;
  put("[");
  for (std::size_t i = 0; i < t->Params.size(); ++i) {
    if (i) put(", ");
    print(t->Params[i]);
  }
  put("]");
}

// A public f with parameter $x of type Int, return type Int and expression body $x prints as "(sub
// pub f ((param $x Int)) (ret Int) $x)". The parameter parentheses stay when the list is empty; an
// empty name is left out with its space.
void Printer::subDecl(const SubDecl* s) {
  put("(sub");
  if (s->Pub) put(" pub");
  if (!s->Name.empty()) {
    put(" ");
    put(s->Name);
  }
  typeParams(s->TypeParams);
  put(" (");
  joined(s->Params);
  put(")");
  optType(" (ret ", s->RetType);
  put(" ");
  body(s->ExprBody, s->Body);
  put(")");
}

// Positional arguments come first, then the named ones in stored order: f with 1 and k = 2 gives
// "(call f 1 (named k 2))".
void Printer::callExpr(const CallExpr* c) {
  put("(call ");
  print(c->Callee);
  each(c->Args);
  for (const NamedArg& a : c->Named) {
    put(" (named ");
    put(a.Name);
    put(" ");
    print(a.Value);
    put(")");
  }
  put(")");
}

void Printer::ifExpr(const IfExpr* e) {
  put("(if ");
  print(e->Cond);
  put(" ");
  print(e->Then);
  // ElseIf is not a Node, so `each` cannot print it and its form is written out here. The final
  // else has no tag: a bare block after the last elseif is the else branch.
  for (const ElseIf* ei : e->ElseIfs) {
    put(" (elseif ");
    print(ei->Cond);
    put(" ");
    print(ei->Then);
    put(")");
  }
  if (e->Else) {
    put(" ");
    print(e->Else);
  }
  put(")");
}

void Printer::lambdaExpr(const LambdaExpr* l) {
  put("(lambda ");
  // An empty parameter list prints as a bare "$_", unlike a sub, which prints "()".
  if (l->Params.empty()) {
    put("$_");
  } else {
    put("(");
    joined(l->Params);
    put(")");
  }
  optType(" (ret ", l->RetType);
  put(" ");
  body(l->ExprBody, l->Body);
  put(")");
}

// "(param $x Int)" / "(param $x)", and the same for fields.
void Printer::named(std::string_view head, const std::string& name, const TypeExpr* t) {
  put(head);
  put(name);
  if (t) {
    put(" ");
    print(t);
  }
  put(")");
}

void Printer::print(const Node* n) {
  // Callers pass children without testing them, so this check must come before kind() is read. A
  // binding without an initialiser prints as "(bind $x <nil>)".
  if (!n) {
    put("<nil>");
    return;
  }
  switch (n->kind()) {
    case NodeKind::Program: {
      auto* p = cast<Program>(n);
      put("(program");
      each(p->Imports);
      each(p->Decls);
      put(")");
      return;
    }
    case NodeKind::ImportDecl:
      put("(import ");
      names(cast<ImportDecl>(n)->Path, "::");
      put(")");
      return;
    case NodeKind::SubDecl: return subDecl(cast<SubDecl>(n));
    case NodeKind::ClassDecl: {
      auto* c = cast<ClassDecl>(n);
      put(c->Pub ? "(class pub " : "(class ");
      put(c->Name);
      typeParams(c->TypeParams);
      // Fields and subs are stored in separate lists, so all fields print before all subs,
      // whatever order they were declared in.
      each(c->Fields);
      each(c->Subs);
      put(")");
      return;
    }
    case NodeKind::EnumDecl: {
      auto* e = cast<EnumDecl>(n);
      put(e->Pub ? "(enum pub " : "(enum ");
      put(e->Name);
      typeParams(e->TypeParams);
      each(e->Variants);
      each(e->Subs);
      put(")");
      return;
    }
    case NodeKind::GrammarDecl: {
      auto* g = cast<GrammarDecl>(n);
      put(g->Pub ? "(grammar pub " : "(grammar ");
      put(g->Name);
      each(g->Productions);
      put(")");
      return;
    }
    case NodeKind::Param: {
      auto* p = cast<Param>(n);
      return named("(param ", p->Name, p->TypeAnn);
    }
    case NodeKind::Field: {
      auto* f = cast<Field>(n);
      return named("(field ", f->Name, f->TypeAnn);
    }
    case NodeKind::VariantDecl: {
      auto* v = cast<VariantDecl>(n);
      if (v->Params.empty()) return put(v->Name);
      put("(");
      put(v->Name);
      put(" ");
      joined(v->Params);
      put(")");
      return;
    }
    case NodeKind::Production: {
      auto* p = cast<Production>(n);
      put("(");
      put(p->Kind);
      put(" ");
      put(p->Name);
      put(" ");
      literal(p);
      put(")");
      return;
    }
    case NodeKind::TypeExpr: return typeExpr(cast<TypeExpr>(n));
    case NodeKind::Block:
      put("(block");
      each(cast<Block>(n)->Stmts);
      put(")");
      return;
    case NodeKind::BindingStmt: {
      auto* b = cast<BindingStmt>(n);
      put(b->Mut ? "(bind mut " : "(bind ");
      put(b->Name);
      optType(" (type ", b->TypeAnn);
      put(" ");
      print(b->Init);
      put(")");
      return;
    }
    // Adds no wrapper, so a statement prints exactly like the expression it holds; DeclStmt does
    // the same with its declaration.
    case NodeKind::ExprStmt: return print(cast<ExprStmt>(n)->Expr);
    case NodeKind::DeclStmt: return print(cast<DeclStmt>(n)->Decl);
    case NodeKind::ForStmt: {
      auto* f = cast<ForStmt>(n);
      put("(for (");
      names(f->Vars, " ");
      put(") ");
      print(f->Iter);
      put(" ");
      print(f->Body);
      put(")");
      return;
    }
    case NodeKind::WhileStmt: {
      auto* w = cast<WhileStmt>(n);
      put("(while ");
      print(w->Cond);
      put(" ");
      print(w->Body);
      put(")");
      return;
    }
    case NodeKind::ReturnStmt: {
      auto* r = cast<ReturnStmt>(n);
      // Tested here so that a missing value gives "(return)" and not "(return <nil>)".
      if (!r->Value) return put("(return)");
      put("(return ");
      print(r->Value);
      put(")");
      return;
    }
    case NodeKind::HatchStmt:
      put("(hatch ");
      print(cast<HatchStmt>(n)->Body);
      put(")");
      return;
    case NodeKind::SelectStmt: {
      auto* s = cast<SelectStmt>(n);
      put("(select");
      each(s->Arms);
      if (s->Else) {
        put(" ");
        print(s->Else);
      }
      put(")");
      return;
    }
    case NodeKind::SelectArm: {
      auto* a = cast<SelectArm>(n);
      put("(select-arm ");
      if (!a->Bind.empty()) {
        put(a->Bind);
        put(" ");
      }
      print(a->Op);
      put(" ");
      print(a->Body);
      put(")");
      return;
    }
    case NodeKind::IntLiteral:
    case NodeKind::FloatLiteral: return literal(n);
    case NodeKind::StringLiteral: {
      auto* s = cast<StringLiteral>(n);
      // A raw literal is written as stored between single quotes; the others go through
      // text::quote.
      if (!s->Raw) return literal(n);
      put("'");
      put(s->Value);
      put("'");
      return;
    }
    case NodeKind::BoolLiteral: return put(cast<BoolLiteral>(n)->Value ? "true" : "false");
    case NodeKind::UnitLiteral: return put("()");
    case NodeKind::ListLiteral:
      put("[");
      joined(cast<ListLiteral>(n)->Elems);
      put("]");
      return;
    case NodeKind::MapLiteral:
      put("{");
      joined(cast<MapLiteral>(n)->Pairs);
      put("}");
      return;
    case NodeKind::MapPair: {
      auto* p = cast<MapPair>(n);
      put("(pair ");
      print(p->Key);
      put(" ");
      print(p->Value);
      put(")");
      return;
    }
    case NodeKind::RegexLiteral:
      put("/");
      put(cast<RegexLiteral>(n)->Pattern);
      put("/");
      return;
    case NodeKind::IdentExpr: return put(cast<IdentExpr>(n)->Name);
    case NodeKind::PascalExpr: return put(cast<PascalExpr>(n)->Name);
    case NodeKind::QualifiedExpr: {
      auto* q = cast<QualifiedExpr>(n);
      put("(:: ");
      put(q->Module);
      put(" ");
      put(q->Member);
      put(")");
      return;
    }
    case NodeKind::BinaryExpr: {
      auto* b = cast<BinaryExpr>(n);
      // Operator first, with every operand pair in parentheses, so grouping shows without
      // precedence: a + node whose right child is a * node gives "(+ 1 (* 2 3))".
      put("(");
      put(b->Op);
      put(" ");
      print(b->Left);
      put(" ");
      print(b->Right);
      put(")");
      return;
    }
    case NodeKind::UnaryExpr: {
      auto* u = cast<UnaryExpr>(n);
      put("(");
      put(u->Op);
      put(" ");
      print(u->Expr);
      put(")");
      return;
    }
    case NodeKind::CallExpr: return callExpr(cast<CallExpr>(n));
    case NodeKind::IndexExpr: {
      auto* x = cast<IndexExpr>(n);
      put(x->Map ? "(index{} " : "(index[] ");
      print(x->Object);
      put(" ");
      print(x->Index);
      put(")");
      return;
    }
    case NodeKind::FieldExpr: {
      auto* f = cast<FieldExpr>(n);
      put("(. ");
      print(f->Object);
      put(" ");
      put(f->Name);
      put(")");
      return;
    }
    case NodeKind::CaptureExpr: {
      auto* c = cast<CaptureExpr>(n);
      put("(< ");
      print(c->Object);
      put(" ");
      put(c->Name);
      put(")");
      return;
    }
    case NodeKind::RangeExpr: {
      auto* r = cast<RangeExpr>(n);
      put(r->Open ? "(range ..< " : "(range .. ");
      print(r->From);
      put(" ");
      print(r->To);
      put(")");
      return;
    }
    case NodeKind::IfExpr: return ifExpr(cast<IfExpr>(n));
    case NodeKind::MatchExpr: {
      auto* m = cast<MatchExpr>(n);
      put("(match ");
      print(m->Subject);
      each(m->Arms);
      put(")");
      return;
    }
    case NodeKind::MatchArm: {
      auto* a = cast<MatchArm>(n);
      put("(arm ");
      print(a->Pattern);
      // The guard gets a tagged form, so it cannot be taken for the arm's body, which follows it.
      if (a->Guard) {
        put(" (guard ");
        print(a->Guard);
        put(")");
      }
      put(" ");
      print(a->Body);
      put(")");
      return;
    }
    case NodeKind::LambdaExpr: return lambdaExpr(cast<LambdaExpr>(n));
    case NodeKind::QuestionExpr:
      put("(? ");
      print(cast<QuestionExpr>(n)->Expr);
      put(")");
      return;
    case NodeKind::LiteralPattern: return print(cast<LiteralPattern>(n)->Value);
    case NodeKind::WildcardPattern: return put("_");
    case NodeKind::BindingPattern: return put(cast<BindingPattern>(n)->Name);
    case NodeKind::VariantPattern: {
      auto* v = cast<VariantPattern>(n);
      // Without fields this prints the bare name, in the same form as a BindingPattern.
      if (v->Fields.empty()) return put(v->Name);
      put("(");
      put(v->Name);
      put(" ");
      joined(v->Fields);
      put(")");
      return;
    }
  }
  // Every case above returns, so only a kind without a case gets here.
  put("<?>");
}

}  // namespace

std::string_view kindName(NodeKind k) {
  const int i = static_cast<int>(k);
  // Guards the table against a value cast from outside the enum: the last index is 48, so 49
  // yields "*ast.?". The views point at string literals and stay valid for the whole run.
  return i >= 0 && i < kNumNodeKinds ? kindNames[i] : std::string_view("*ast.?");
}

const InterpPiece* StringLiteral::PieceAt(std::size_t begin) const {
  // The binary search relies on Pieces being sorted by Begin. With pieces at 3 and 10, asking for
  // 3 finds the first; 4 lands on the piece at 10, fails the equality test and gives null; 11
  // reaches the end and gives null too.
  auto it = std::lower_bound(Pieces.begin(), Pieces.end(), begin,
                             [](const InterpPiece* p, std::size_t at) { return p->Begin < at; });
  return it != Pieces.end() && (*it)->Begin == begin ? *it : nullptr;
}

bool isDecl(const Node* n) { return hasCat(n, kCatDecl); }
bool isExpr(const Node* n) { return hasCat(n, kCatExpr); }
bool isStmt(const Node* n) { return hasCat(n, kCatStmt); }
bool isPattern(const Node* n) { return hasCat(n, kCatPattern); }

std::string Node::String() const {
  Printer p;
  p.print(this);
  // `out` is a member, not a local variable, so without the move the whole text would be copied.
  return std::move(p.out);
}

Expr* CallExpr::namedArg(std::string_view name) const {
  // A linear scan that returns the first match; as names are distinct, there is at most one.
  for (const NamedArg& a : Named) {
    if (a.Name == name) return a.Value;
  }
  return nullptr;
}

}  // namespace vorn::ast
