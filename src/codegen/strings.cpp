// String literals. A raw literal is interned as an immortal static; an
// interpolating literal is cut into pieces (interned literal runs, sigil
// variables, and the braced expressions the parser stored in the literal)
// written by vorn_interp into one text of the exact size. Int pieces go to
// it as Ints, so their digits are written straight into that text rather
// than into a text of their own each.
#include <algorithm>

#include "codegen/generics.h"
#include "text/format.h"
#include "text/utf8.h"

namespace vorn::codegen {

namespace {

std::string decodeRaw(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\'') {
      out += '\'';
      ++i;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Lists, maps and classes the lowering holds are shown before this is
// asked; function values are written by name by the interpreter.
bool refusedInterpolation(ctype k) {
  return k == kClass || k == kEnum || k == kFunc || k == kList || k == kMap;
}

}  // namespace


namespace {

// The pieces of an interpolating literal as they are cut: the literal run
// collected so far and the C texts of the finished pieces.
struct Pieces {
  cgen& g;
  std::string run;
  std::vector<std::string> texts;
  std::vector<bool> ints;  // texts[k] is an Int, not a Str
  void flush() {
    if (run.empty()) return;
    texts.push_back(g.internStr(run));
    ints.push_back(false);
    run.clear();
  }
  void add(std::string text, bool isInt) {
    flush();
    texts.push_back(std::move(text));
    ints.push_back(isInt);
  }
};

// One backslash pair at s[i]: its decoded text goes to the run; gives the
// number of bytes consumed.
std::size_t escapePair(std::string_view s, std::size_t i, std::string& run) {
  char n = s[i + 1];
  switch (n) {
    case '"': case '$': case '%': case '@': case '\\': case '{': run += n; return 2;
    case 'n': run += '\n'; return 2;
    case 't': run += '\t'; return 2;
    default: {
      std::size_t len = static_cast<std::size_t>(std::max(1, text::decodeRune(s, i + 1).size));
      run += '\\';
      run.append(s.substr(i + 1, len));
      return 1 + len;
    }
  }
}

[[noreturn]] void cannotInterpolate(const ast::Node* lit, ctype k) {
  refuse(lit, Rule::unprintable, "codegen cannot interpolate a " + std::string(name(k)) + " value");
}

}  // namespace

// A sigil variable: its Str form, held like a braced piece so that the text
// of an Int or Float is released after the literal is built.
std::string cgen::sigilPiece(const ast::StringLiteral* lit, const std::string& source, bool* intPiece) {
  // A binding whose block has ended is as unbound as one never made: its C
  // local still exists, but must not be read.
  if (!bound(source)) refuse(lit, Rule::interpolation, "undefined binding " + source + " in interpolation for codegen");
  std::string cname = resolveName(source);
  if (auto* l = listOf(cname)) return showList(*l, lit);
  if (auto* m = mapOf(cname)) return showMap(*m, lit);
  auto it = kindOf(cname);
  if (!it) refuse(lit, Rule::interpolation, "undefined binding " + source + " in interpolation for codegen");
  if (*it == kOptRes) {
    if (auto t = carrierStrBorrow(cname)) return *t;
    cannotInterpolate(lit, kOptRes);
  }
  if (*it == kClass && classKeyOf(cname)) return showClass(cname, lit);
  if (*it == kEnum && enumKeyOf(cname)) return showEnum(cname, lit);
  if (refusedInterpolation(*it)) cannotInterpolate(lit, *it);
  auto alias = envAliasOf(cname);
  std::string x = alias ? *alias : cname;
  if (*it == kInt && intPiece) return heldIntPiece(x, intPiece);
  return toStrBorrow(x, *it);
}

// The Int x read now into a temporary of its own: a later piece may call
// something that changes the binding before the text is written.
std::string cgen::heldIntPiece(const std::string& x, bool* intPiece) {
  std::string t = newTemp();
  line(t + " = " + x + ";");
  *intPiece = true;
  return t;
}

// A braced expression, as the parser left it in the literal, lowered; a
// fresh Str is held.
std::string cgen::bracePiece(const ast::StringLiteral* lit, const ast::InterpPiece& piece, bool* intPiece) {
  ast::Expr* parsed = piece.Expr;
  if (!parsed) {
    std::string err = piece.Error.empty() ? "syntax error" : piece.Error;
    refuse(lit, Rule::interpolation, "in interpolation " + text::quote(piece.Text) + ": " + err);
  }
  // A lambda written in the piece (`"{{ $x }}"`) is a function value made
  // there and never called; the interpreter writes any such value so.
  if (ast::isa<ast::LambdaExpr>(parsed)) return internStr("<func>");
  struct PieceScope {
    const ast::StringLiteral*& at;
    const ast::StringLiteral* saved;
    ~PieceScope() { at = saved; }
  } inPiece{pieceLit, std::exchange(pieceLit, lit)};
  if (auto shown = collectionStrBorrow(parsed)) return *shown;
  Val v = borrowedExpr(parsed);
  if (v.kind == kList)
    if (auto* l = listOf(v.text)) return showList(*l, lit);
  if (v.kind == kMap)
    if (auto* m = mapOf(v.text)) return showMap(*m, lit);
  if (v.kind == kClass && classKeyOf(v.text)) return showClass(v.text, lit);
  if (v.kind == kEnum && enumKeyOf(v.text)) return showEnum(v.text, lit);
  if (v.kind == kOptRes) {
    if (auto t = carrierStrBorrow(v.text)) return *t;
    cannotInterpolate(lit, kOptRes);
  }
  if (refusedInterpolation(v.kind)) cannotInterpolate(lit, v.kind);
  // A piece is computed now, before the later pieces run (their texts are
  // made in temporaries as they come): a Bool or Unit piece, and a Str
  // piece that is a call, whose effects would otherwise follow theirs.
  if (v.kind == kBool || v.kind == kUnit || v.kind == kStr) pin(v);
  if (v.kind == kInt && intPiece) return heldIntPiece(v.text, intPiece);
  return toStrBorrow(v.text, v.kind);
}

// The text of an Option or Result with an Int, Bool, Str, Float, Unit, Match
// or parse-tree payload, as the interpreter writes it: "Some(3)", "None",
// "Ok(x)", "Err(e)", a Str payload as it is, a Match or node quoted. A
// fresh string held by the statement; nothing for a carrier of any other
// payload.
std::optional<std::string> cgen::carrierStrBorrow(const std::string& x) {
  auto it = carrierOf(x);
  if (!it) return std::nullopt;
  const carrierInfo c = *it;
  bool option = c.kind == "Option";
  auto plain = [](ctype k) {
    return k == kInt || k == kBool || k == kStr || k == kFloat || k == kUnit || k == kMatch || k == kBush;
  };
  if (!plain(c.ok) || (!option && !plain(c.err))) return std::nullopt;
  std::string t = newTempName();
  decls += "\tconst char* " + t + " = VORN_EMPTY_STR;\n";
  auto wrap = [&](const std::string& label, const std::string& field, ctype k) {
    std::string p = k == kMatch  ? "vorn_match_show(" + x + "." + field + ")"
                    : k == kBush ? "vorn_bush_show(" + x + "." + field + ")"
                                 : toStr(x + "." + field, k);
    bool fresh = k == kInt || k == kFloat || k == kMatch || k == kBush;
    if (fresh) p = materializeStrTemp(p);
    std::string open = materializeStrTemp("vorn_concat(" + internStr(label + "(") + ", " + p + ")");
    line(t + " = vorn_concat(" + open + ", " + internStr(")") + ");");
    line("vorn_release(" + open + ");");
    if (fresh) line("vorn_release(" + p + ");");
  };
  line("if (" + x + ".tag == " + (option ? "1LL" : "0LL") + ") {");
  indentIn();
  if (option) wrap("Some", "val", c.ok);
  else wrap("Ok", "ok", c.ok);
  indentOut();
  line("} else {");
  indentIn();
  if (option) line(t + " = (const char*)vorn_retain(" + internStr("None") + ");");
  else wrap("Err", "err", c.err);
  indentOut();
  line("}");
  strTemps.push_back(t);
  return t;
}

namespace {

// The runtime's shape letter of an element kind (vorn_show.c); 0 for kinds
// it does not describe.
char shapeLetter(ctype k) {
  switch (k) {
    case kInt: return 'I';
    case kBool: return 'B';
    case kStr: return 'S';
    case kFloat: return 'F';
    default: return 0;
  }
}

// The shape of a collection whose elements (or values) are of kind `k`,
// `inner` being the elements of a List element or the values of a Map one.
std::string shapeOf(char outer, ctype k, ctype inner) {
  std::string out(1, outer);
  if (k == kList || k == kMap) {
    out += k == kList ? 'L' : 'M';
    k = inner;
  }
  char c = shapeLetter(k);
  if (!c) return {};
  out += c;
  return out;
}

[[noreturn]] void cannotShow(const ast::Node* at, std::string_view what, ctype k) {
  refuse(at, Rule::unprintable,
         "codegen cannot write the text of a " + std::string(what) + " of " + std::string(name(k)) + " values");
}

}  // namespace

std::string cgen::showList(const listRef& l, const ast::Node* at) {
  std::string shape = shapeOf('L', l.valT, l.valT == kMap ? l.mapValT : l.elemT);
  if (shape.empty()) cannotShow(at, "List", l.valT);
  return borrowFreshStr("vorn_show(\"" + shape + "\", &(vorn_slice_t){(void*)(" + l.data + "), " + l.len + "})");
}

std::string cgen::showMap(const mapRef& m, const ast::Node* at) {
  std::string shape = shapeOf('M', m.valT, m.elemT);
  if (shape.empty()) cannotShow(at, "Map", m.valT);
  return borrowFreshStr("vorn_show(\"" + shape + "\", &(vorn_map_t){(const char**)(" + m.keys + "), (void*)(" +
                        m.vals + "), " + m.len + "})");
}

// The value x of the user type typeKey copied into a local, so that its
// fields have addresses, and a fresh text builder: {local, builder}.
std::pair<std::string, std::string> cgen::heldTextBuilder(const std::string& x, const std::string& typeKey) {
  std::string held = newTempName();
  declareStruct(decls, cTypeName(typeKey), held);
  line(held + " = " + x + ";");
  std::string t = newTempName();
  decls += "\tvorn_text_t " + t + " = {0};\n";
  line(t + " = vorn_text_new();");
  return {held, t};
}

std::string cgen::showClass(const std::string& x, const ast::Node* at) {
  auto key = classKeyOf(x);
  auto decl = !key ? shared.classes->end() : shared.classes->find(*key);
  if (decl == shared.classes->end()) refuse(at, Rule::internal, "codegen lost track of a class value's type");
  const ast::ClassDecl* d = decl->second;
  // A specialisation of a generic class is written with the template's name.
  std::string title = d->Name;
  std::string tmpl = genericOwnerTemplateKey(*key);
  if (auto t = shared.classes->find(tmpl); tmpl != *key && t != shared.classes->end() &&
                                           !t->second->TypeParams.empty())
    title = t->second->Name;
  std::vector<std::pair<std::string, std::string>> fields;  // name, shape
  for (const ast::Field* f : d->Fields) {
    NativeField nf = classFieldNativeType(f->TypeAnn);
    std::string shape;
    if (nf.found && nf.kind == kList) shape = shapeOf('L', nf.elem, kUnit);
    else if (char c = nf.found ? shapeLetter(nf.kind) : 0) shape = c;
    if (shape.empty()) refuse(at, Rule::unprintable, "codegen cannot write the text of " + title + " field " + f->Name);
    fields.emplace_back(bareFieldName(f->Name), std::move(shape));
  }
  std::sort(fields.begin(), fields.end());
  auto [held, t] = heldTextBuilder(x, *key);
  std::string open = title + "(";
  for (const auto& [field, shape] : fields) {
    line("vorn_text_adds(&" + t + ", " + cQuote(open + field + ": ") + ");");
    line("vorn_show_into(&" + t + ", \"" + shape + "\", &" + held + "." + cFieldName(field) + ");");
    open = ", ";
  }
  line("vorn_text_adds(&" + t + ", " + cQuote(fields.empty() ? title + "()" : ")") + ");");
  return borrowFreshStr("vorn_text_done(&" + t + ")");
}

std::string cgen::showEnum(const std::string& x, const ast::Node* at) {
  auto key = enumKeyOf(x);
  if (!key) refuse(at, Rule::internal, "codegen lost track of an enum value's type");
  auto [held, t] = heldTextBuilder(x, *key);
  std::vector<std::string> path;
  appendEnumText(t, held, *key, at, path);
  return borrowFreshStr("vorn_text_done(&" + t + ")");
}

// The text of the enum value v (an lvalue) appended to the builder t: a
// switch over the variants, each payload through the runtime's shapes or,
// for an enum payload, this again.
void cgen::appendEnumText(const std::string& t, const std::string& v, const std::string& key,
                          const ast::Node* at, std::vector<std::string>& path) {
  if (std::ranges::find(path, key) != path.end())
    refuse(at, Rule::unprintable, "codegen cannot write the text of a value of the recursive enum " + key);
  auto decl = shared.enums->find(key);
  if (decl == shared.enums->end()) refuse(at, Rule::internal, "codegen lost track of enum " + key);
  // An enum whose layout cannot be made is refused for its layout here too:
  // a variant without payload (`print(Ok_)`) builds no layout of its own.
  std::vector<enumSlot> slots = enumLayout(key);
  path.push_back(key);
  line("switch (" + v + ".tag) {");
  for (const ast::VariantDecl* var : decl->second->Variants) {
    auto info = shared.variants->find(key + "." + var->Name);
    if (info == shared.variants->end()) refuse(at, Rule::internal, "codegen lost track of variant " + var->Name);
    line("case " + std::to_string(info->second.tag) + ": {");
    indentIn();
    std::vector<std::pair<std::string, std::size_t>> fields;  // name as declared, position
    for (std::size_t j = 0; j < var->Params.size(); ++j) fields.emplace_back(var->Params[j]->Name, j);
    std::sort(fields.begin(), fields.end());
    std::string open = var->Name + "(";
    for (const auto& [field, j] : fields) {
      const enumPayload& pay = info->second.payloads[j];
      const enumSlot& slot = slots[j];
      std::string access = v + ".f" + std::to_string(j);
      if (pay.boxed) access = slot.isUnion ? "(*(" + cTypeName(pay.enumName) + "*)" + access + ".p)" : "(*" + access + ")";
      else if (slot.isUnion)
        access += pay.ct == kFloat ? ".f" : pay.ct == kStr ? ".s" : pay.ct == kList ? ".l" : ".i";
      line("vorn_text_adds(&" + t + ", " + cQuote(open + field + ": ") + ");");
      open = ", ";
      if (pay.ct == kEnum) {
        appendEnumText(t, access, pay.enumName, at, path);
        continue;
      }
      std::string shape;
      if (pay.ct == kList) shape = shapeOf('L', pay.elemT, kUnit);
      else if (char c = shapeLetter(pay.ct)) shape = c;
      if (shape.empty())
        refuse(at, Rule::unprintable, "codegen cannot write the text of " + var->Name + " payload " + field);
      line("vorn_show_into(&" + t + ", \"" + shape + "\", &" + access + ");");
    }
    line("vorn_text_adds(&" + t + ", " + cQuote(fields.empty() ? var->Name : ")") + ");");
    line("break;");
    indentOut();
    line("}");
  }
  line("}");
  path.pop_back();
}

std::optional<std::string> cgen::collectionStrBorrow(const ast::Node* e) {
  if (isListExpr(e)) {
    auto l = list(e);
    return showList(l, e);
  }
  if (isMapExpr(e)) {
    auto m = mapExpr(e);
    return showMap(m, e);
  }
  return std::nullopt;
}

std::string cgen::stringExpr(const ast::StringLiteral* lit) {
  if (lit->Raw) return internStr(decodeRaw(lit->Value));
  std::size_t mark = strTempMark();
  std::string_view s = lit->Value;
  Pieces pieces{*this, {}, {}, {}};
  // `$s = "$s..."` (selfAppendTarget): the leading name is not a piece; the
  // others are appended to its text.
  std::string onto;
  std::size_t first = 0, at = 0;
  if (const ast::InterpPiece* lead = lit->PieceAt(0);
      lead && !lead->Braced && !appendTarget.empty() && resolveName(lead->Text) == appendTarget) {
    onto = std::exchange(appendTarget, "");
    first = 1;
    at = lead->End;
  }
  // The literal text up to byte `to`, its escapes decoded.
  auto run = [&](std::size_t to) {
    for (std::size_t i = at; i < to;) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        i += escapePair(s, i, pieces.run);
        continue;
      }
      pieces.run += s[i];
      ++i;
    }
  };
  for (std::size_t k = first; k < lit->Pieces.size(); ++k) {
    const ast::InterpPiece& piece = *lit->Pieces[k];
    run(piece.Begin);
    // The run before a name is interned before the name's text; the one
    // before braces after the texts the braced expression interns.
    if (!piece.Braced) pieces.flush();
    bool isInt = false;
    std::string text = piece.Braced ? bracePiece(lit, piece, &isInt) : sigilPiece(lit, piece.Text, &isInt);
    // A Str binding's text stays what it was when read, whatever a later
    // piece sets it to.
    if (auto* id = ast::dynCast<ast::IdentExpr>(piece.Expr); id && !isInt && id->Name.starts_with('$'))
      if (const ctype* kind = kindOf(resolveName(id->Name)); kind && *kind == kStr) {
        Val v{text, kStr};
        for (std::size_t j = k + 1; j < lit->Pieces.size(); ++j)
          if (const ast::Node* later = lit->Pieces[j]->Expr) holdSetLater(v, id, later);
        text = v.text;
      }
    pieces.add(std::move(text), isInt);
    at = piece.End;
  }
  if (lit->Unclosed != std::string::npos) refuse(lit, Rule::interpolation, "unterminated { interpolation in string");
  run(s.size());
  pieces.flush();
  if (!onto.empty()) return appendPieces(onto, pieces.texts, pieces.ints, mark);
  // A lone Int piece has no other piece to share a text with: it is its own.
  if (pieces.texts.size() == 1 && pieces.ints[0]) {
    pieces.texts[0] = borrowFreshStr("vorn_int_str(" + pieces.texts[0] + ")");
    pieces.ints[0] = false;
  }
  // Consumers take a literal that strLiteralYieldsAlias calls an alias as
  // borrowed; when lowering made its one piece fresh all the same (an Int
  // call such as {@xs.count()} converted to text), the piece stays among the
  // statement's string temporaries, which release it after use.
  if (pieces.texts.size() == 1 && strLiteralYieldsAlias(lit)) return pieces.texts[0];
  return joinPieces(pieces.texts, pieces.ints, mark);
}

// No piece: the empty string; one piece: itself, taken from the string
// temporaries when it is one; more: one vorn_interp call, which sizes the
// text once and writes every piece into it.
std::string cgen::joinPieces(const std::vector<std::string>& pieces, const std::vector<bool>& ints,
                             std::size_t mark) {
  if (pieces.empty()) return "VORN_EMPTY_STR";
  if (pieces.size() == 1) {
    transferStrTemp(pieces[0], mark);
    return pieces[0];
  }
  std::string acc = materializeStrTemp(interpCall(pieces, ints));
  releaseStrTempsFrom(mark);
  return acc;
}

// The vorn_interp call that writes the pieces into one new text.
std::string cgen::interpCall(const std::vector<std::string>& pieces, const std::vector<bool>& ints) {
  std::string list;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k) list += ", ";
    list += ints[k] ? "{NULL, " + pieces[k] + "}" : "{" + pieces[k] + ", 0}";
  }
  return "vorn_interp((vorn_piece_t[]){" + list + "}, " + std::to_string(pieces.size()) + ")";
}

// The binding `onto`'s text with the pieces appended, grown in place when
// nobody else holds it, as `~` grows it (Val concat): a fresh string. A lone
// Str piece is appended as it is; more are first written into one text.
std::string cgen::appendPieces(const std::string& onto, const std::vector<std::string>& pieces,
                               const std::vector<bool>& ints, std::size_t mark) {
  std::string tail = "VORN_EMPTY_STR";
  if (pieces.size() == 1 && !ints[0]) tail = pieces[0];
  else if (!pieces.empty()) tail = borrowFreshStr(interpCall(pieces, ints));
  std::string result = materializeStrTemp("vorn_str_append(" + onto + ", " + tail + ")");
  // The binding's reference went with it, as in concat.
  line(onto + " = VORN_EMPTY_STR;");
  releaseStrTempsFrom(mark);
  return result;
}

}  // namespace vorn::codegen
