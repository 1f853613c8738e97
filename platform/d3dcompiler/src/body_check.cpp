// Function bodies are not translated (the program holds declarations only), but they are read
// for what makes a compile fail: a statement or expression that does not parse (X3000) and a
// name that is declared nowhere (X3004), each reported at its token. The grammar is HLSL's
// statements and expressions; names are the function's parameters and locals, the program's
// globals, functions, structures and typedefs, and the intrinsic functions. A call of an unknown
// function is left alone (an intrinsic this list lacks must not fail a valid shader).
#include <set>
#include <string>

#include "ast.h"

namespace d3dcompiler {
namespace {

const char* const kKeywords[] = {"true", "false", "NULL"};

const char* const kStatementModifiers[] = {"const", "static", "uniform", "volatile", "precise",
                                           "row_major", "column_major", "nointerpolation", "linear",
                                           "centroid", "noperspective", "sample", "snorm", "unorm"};

const char* const kAssignments[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
const char* const kBinary[] = {"||", "&&", "|", "^", "&", "==", "!=", "<", ">", "<=", ">=", "<<", ">>",
                               "+", "-", "*", "/", "%"};

bool oneOf(const std::string& s, const char* const* list, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (s == list[i]) return true;
  return false;
}
template <std::size_t N>
bool oneOf(const std::string& s, const char* const (&list)[N]) {
  return oneOf(s, list, N);
}

class BodyChecker {
 public:
  BodyChecker(const Program& p, const Function& f, const std::set<std::string>& globals, Diagnostics* diags)
      : p_(p), t_(p.tokens), pos_(f.bodyBegin), end_(std::min(f.bodyEnd, p.tokens.size())), globals_(globals),
        diags_(diags) {
    for (const Variable& v : f.params) locals_.insert(v.name);
  }

  bool run() {
    while (ok_ && pos_ < end_) statement();
    return ok_;
  }

 private:
  // ---- tokens ----
  bool done() const { return pos_ >= end_; }
  const Token& cur() const { return t_[pos_ < end_ ? pos_ : end_ - 1]; }
  bool is(const char* text) const { return !done() && cur().text == text; }
  bool isIdentifier() const { return !done() && cur().kind == TokenKind::Identifier; }
  bool accept(const char* text) {
    if (!is(text)) return false;
    ++pos_;
    return true;
  }
  void fail() {
    if (!ok_) return;
    ok_ = false;
    if (done()) {
      diags_->error(t_[end_ < t_.size() ? end_ : t_.size() - 1].at, Code::Syntax, "syntax error: unexpected '}'");
    } else {
      diags_->error(cur().at, Code::Syntax, "syntax error: unexpected token '" + cur().text + "'");
    }
  }
  void expect(const char* text) {
    if (!accept(text)) fail();
  }

  bool isType(const std::string& name) const { return localTypes_.count(name) || isTypeName(p_, name); }

  // ---- statements ----
  void statement() {
    if (!ok_ || done()) return;
    if (accept(";")) return;
    if (accept("{")) {
      while (ok_ && !done() && !is("}")) statement();
      expect("}");
      return;
    }
    if (is("[") && pos_ + 1 < end_ && t_[pos_ + 1].kind == TokenKind::Identifier) {  // [unroll], [loop(4)], ...
      ++pos_;
      ++pos_;
      if (accept("(")) skipBalanced(")");
      expect("]");
      return statement();
    }
    if (accept("if")) {
      condition();
      statement();
      if (accept("else")) statement();
      return;
    }
    if (accept("while")) {
      condition();
      return statement();
    }
    if (accept("do")) {
      statement();
      expect("while");
      condition();
      expect(";");
      return;
    }
    if (accept("for")) {
      expect("(");
      if (!accept(";")) {
        if (startsDeclaration()) declaration();
        else expression();
        expect(";");
      }
      if (!accept(";")) {
        expression();
        expect(";");
      }
      if (!accept(")")) {
        expression();
        expect(")");
      }
      return statement();
    }
    if (accept("switch")) {
      condition();
      expect("{");
      while (ok_ && !done() && !is("}")) {
        if (accept("case")) {
          expression();
          expect(":");
        } else if (accept("default")) {
          expect(":");
        } else {
          statement();
        }
      }
      expect("}");
      return;
    }
    if (accept("return")) {
      if (!accept(";")) {
        expression();
        expect(";");
      }
      return;
    }
    if (accept("break") || accept("continue") || accept("discard")) return expect(";");
    if (accept("struct")) {  // a local structure: its name becomes a type
      if (isIdentifier()) localTypes_.insert(t_[pos_++].text);
      expect("{");
      skipBalanced("}");
      if (!accept(";")) declarators();
      return;
    }
    if (startsDeclaration()) {
      declaration();
      return expect(";");
    }
    expression();
    expect(";");
  }

  void condition() {
    expect("(");
    expression();
    expect(")");
  }

  // Past the token that closes a bracket already opened.
  void skipBalanced(const char* close) {
    const std::string open = std::string(close) == ")" ? "(" : std::string(close) == "]" ? "[" : "{";
    int depth = 1;
    while (!done()) {
      if (cur().text == open) ++depth;
      if (cur().text == close && --depth == 0) {
        ++pos_;
        return;
      }
      ++pos_;
    }
    fail();
  }

  bool startsDeclaration() const {
    std::size_t i = pos_;
    while (i < end_ && oneOf(t_[i].text, kStatementModifiers)) ++i;
    if (i >= end_ || t_[i].kind != TokenKind::Identifier || !isType(t_[i].text)) return false;
    ++i;
    if (i < end_ && t_[i].text == "<") return true;  // vector<float, 3> v
    return i < end_ && t_[i].kind == TokenKind::Identifier;
  }

  void typeName() {
    while (!done() && oneOf(cur().text, kStatementModifiers)) ++pos_;
    ++pos_;  // the type (startsDeclaration saw it)
    if (accept("<") && !skipTemplateArguments()) fail();
  }

  // After a type's "<": up to and past its matching ">". False when the body ends first.
  bool skipTemplateArguments() {
    int depth = 1;
    while (!done() && depth > 0) {
      if (is("<")) ++depth;
      if (is(">")) --depth;
      ++pos_;
    }
    return depth == 0;
  }

  void declaration() {
    typeName();
    declarators();
  }

  void declarators() {
    do {
      if (!isIdentifier()) return fail();
      locals_.insert(t_[pos_++].text);
      while (accept("[")) {
        if (!accept("]")) {
          expression();
          expect("]");
        }
      }
      if (accept(":")) {
        if (!isIdentifier()) return fail();
        ++pos_;
      }
      if (accept("=")) initializer();
    } while (ok_ && accept(","));
  }

  void initializer() {
    if (accept("{")) {
      if (accept("}")) return;
      do {
        if (is("}")) break;  // a trailing comma
        initializer();
      } while (ok_ && accept(","));
      expect("}");
      return;
    }
    assignment();
  }

  // ---- expressions ----
  void expression() {
    do assignment();
    while (ok_ && accept(","));
  }

  void assignment() {
    conditional();
    if (ok_ && !done() && oneOf(cur().text, kAssignments)) {
      ++pos_;
      assignment();
    }
  }

  void conditional() {
    binary();
    if (ok_ && accept("?")) {
      expression();
      expect(":");
      assignment();
    }
  }

  void binary() {
    unary();
    while (ok_ && !done() && cur().kind == TokenKind::Punct && oneOf(cur().text, kBinary)) {
      ++pos_;
      unary();
    }
  }

  void unary() {
    if (!ok_) return;
    if (done()) return fail();
    if (is("-") || is("+") || is("!") || is("~") || is("++") || is("--")) {
      ++pos_;
      return unary();
    }
    // A cast: (type) operand, the type possibly a vector<...> or an array of one.
    if (is("(") && pos_ + 2 < end_ && t_[pos_ + 1].kind == TokenKind::Identifier && isType(t_[pos_ + 1].text)) {
      std::size_t i = pos_ + 2;
      if (t_[i].text == "<") {
        while (i < end_ && t_[i].text != ">") ++i;
        ++i;
      }
      while (i + 2 < end_ && t_[i].text == "[" && t_[i + 2].text == "]") i += 3;
      if (i < end_ && t_[i].text == ")") {
        pos_ = i + 1;
        return unary();
      }
    }
    postfix();
  }

  void postfix() {
    primary();
    for (;;) {
      if (!ok_ || done()) return;
      if (accept(".")) {
        if (!isIdentifier()) return fail();
        ++pos_;
      } else if (accept("[")) {
        expression();
        expect("]");
      } else if (accept("(")) {
        arguments();
      } else if (is("++") || is("--")) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  void arguments() {
    if (accept(")")) return;
    do assignment();
    while (ok_ && accept(","));
    expect(")");
  }

  void primary() {
    if (done()) return fail();
    const Token& t = cur();
    if (t.kind == TokenKind::Number || t.kind == TokenKind::String) {
      ++pos_;
      return;
    }
    if (accept("(")) {
      expression();
      return expect(")");
    }
    if (t.kind != TokenKind::Identifier) return fail();
    ++pos_;
    if (isType(t.text)) {  // a constructor: float4(...), vector<float, 2>(...)
      if (accept("<")) skipTemplateArguments();
      return;
    }
    if (is("(")) return;  // a call: a function of the program, an intrinsic or one this check does not know
    if (locals_.count(t.text) || globals_.count(t.text) || oneOf(t.text, kKeywords)) return;
    ok_ = false;
    diags_->error(t.at, Code::Undeclared, "undeclared identifier '" + t.text + "'");
  }

  const Program& p_;
  const std::vector<Token>& t_;
  std::size_t pos_, end_;
  const std::set<std::string>& globals_;
  Diagnostics* diags_;
  std::set<std::string> locals_, localTypes_;
  bool ok_ = true;
};

}  // namespace

bool checkBodies(const Program& program, const Function& entry, Diagnostics* diags) {
  std::set<std::string> globals;
  for (const Buffer& b : program.buffers)
    for (const Variable& v : b.members) globals.insert(v.name);
  for (const Variable& v : program.objects) globals.insert(v.name);
  for (const Variable& v : program.statics) globals.insert(v.name);
  for (const Function& f : program.functions) globals.insert(f.name);
  const std::set<std::string> used = namesUsedBy(program, entry);
  bool ok = true;
  for (const Function& f : program.functions) {
    if (!f.defined || (&f != &entry && !used.count(f.name))) continue;
    BodyChecker checker(program, f, globals, diags);
    ok = checker.run() && ok;
  }
  return ok;
}

}  // namespace d3dcompiler
