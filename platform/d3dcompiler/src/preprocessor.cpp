// The preprocessor (see preprocessor.h). Files are lexed on demand; macro expansion pushes its
// results back in front of the input, each token carrying the set of macros it came from so
// that a macro never expands inside its own expansion.
#include "preprocessor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

namespace d3dcompiler {
namespace {

// Hostile sources must not make the preprocessor run away: macro nesting is bounded here and
// the token count by PreprocessOptions::maxTokens.
constexpr std::size_t kMaxHiddenSet = 256;

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// ---- lexing -----------------------------------------------------------------------------------

class Lexer {
 public:
  Lexer(std::string_view text, std::uint32_t file) : text_(text), file_(file) {}

  void setFile(std::uint32_t file) { file_ = file; }
  std::uint32_t file() const { return file_; }
  std::int64_t lineDelta() const { return lineDelta_; }
  // The physical line after `physicalLine` is reported as `line` from now on.
  void setLineAfter(std::int64_t physicalLine, std::uint32_t line) { lineDelta_ = std::int64_t(line) - (physicalLine + 1); }
  bool atLineStart() const { return atLineStart_; }

  Token next() {
    bool space = false;
    for (;;) {
      if (pos_ >= text_.size()) {
        Token t;
        t.kind = TokenKind::End;
        t.at = here();
        t.startOfLine = true;
        return t;
      }
      const char c = text_[pos_];
      if (c == '\n') {
        advance();
        atLineStart_ = true;
        space = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        advance();
        space = true;
        continue;
      }
      if (c == '\\' && continuation()) continue;
      if (c == '/' && peek(1) == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') {
          if (text_[pos_] == '\\' && continuation()) continue;
          advance();
        }
        space = true;
        continue;
      }
      if (c == '/' && peek(1) == '*') {
        advance();
        advance();
        while (pos_ < text_.size() && !(text_[pos_] == '*' && peek(1) == '/')) advance();
        if (pos_ < text_.size()) {
          advance();
          advance();
        }
        space = true;
        continue;
      }
      break;
    }
    Token t;
    t.at = here();
    t.startOfLine = atLineStart_;
    t.spaceBefore = space;
    atLineStart_ = false;
    const std::size_t start = pos_;
    const char c = text_[pos_];
    if (identStart(c)) {
      while (pos_ < text_.size() && identChar(text_[pos_])) advance();
      t.kind = TokenKind::Identifier;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
      advance();
      while (pos_ < text_.size()) {
        const char d = text_[pos_];
        if ((d == '+' || d == '-') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E')) {
          advance();
        } else if (identChar(d) || d == '.') {
          advance();
        } else {
          break;
        }
      }
      t.kind = TokenKind::Number;
    } else if (c == '"' || c == '\'') {
      advance();
      while (pos_ < text_.size() && text_[pos_] != c && text_[pos_] != '\n') {
        if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) advance();
        advance();
      }
      if (pos_ < text_.size() && text_[pos_] == c) advance();
      t.kind = TokenKind::String;
    } else {
      static const char* const kPuncts[] = {">>=", "<<=", "...", "##", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>",
                                            "++",  "--",  "+=",  "-=", "*=", "/=", "%=", "&=", "|=", "^=", "->", "::"};
      std::size_t length = 1;
      for (const char* p : kPuncts) {
        const std::size_t n = std::strlen(p);
        if (text_.compare(pos_, n, p) == 0) {
          length = n;
          break;
        }
      }
      for (std::size_t i = 0; i < length; ++i) advance();
      t.kind = TokenKind::Punct;
    }
    t.text.assign(text_.data() + start, pos_ - start);
    return t;
  }

 private:
  char peek(std::size_t ahead) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }
  // A backslash ending a line joins it to the next.
  bool continuation() {
    std::size_t at = pos_ + 1;
    if (at < text_.size() && text_[at] == '\r') ++at;
    if (at >= text_.size() || text_[at] != '\n') return false;
    while (pos_ <= at) advance();
    return true;
  }
  Position here() const {
    Position p;
    p.file = file_;
    const std::int64_t line = std::int64_t(line_) + lineDelta_;
    p.line = line < 1 ? 1u : std::uint32_t(line);
    p.column = column_;
    return p;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t file_;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 1;
  std::int64_t lineDelta_ = 0;
  bool atLineStart_ = true;
};

// ---- macros -----------------------------------------------------------------------------------

struct Macro {
  bool functionLike = false;
  bool variadic = false;
  std::vector<std::string> params;
  std::vector<Token> body;
};

bool isHidden(const Token& t, const void* macro) {
  return t.hidden && std::find(t.hidden->begin(), t.hidden->end(), macro) != t.hidden->end();
}

std::shared_ptr<const std::vector<const void*>> withHidden(const Token& t, const void* macro) {
  auto set = std::make_shared<std::vector<const void*>>();
  if (t.hidden) *set = *t.hidden;
  if (set->size() < kMaxHiddenSet) set->push_back(macro);
  return set;
}

std::string spell(const std::vector<Token>& tokens) {
  std::string s;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0 && tokens[i].spaceBefore) s += ' ';
    s += tokens[i].text;
  }
  return s;
}

std::string stringize(const std::vector<Token>& tokens) {
  std::string s = "\"";
  for (char c : spell(tokens)) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

TokenKind kindOf(const std::string& text) {
  if (text.empty()) return TokenKind::Punct;
  if (identStart(text[0])) return TokenKind::Identifier;
  if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.') return TokenKind::Number;
  if (text[0] == '"') return TokenKind::String;
  return TokenKind::Punct;
}

// ---- the preprocessor ------------------------------------------------------------------------

struct SourceFile {
  Lexer lexer;
  std::optional<Token> lookahead;
  const void* data = nullptr;  // the include handler's buffer (Close when done); null for the main file
  std::size_t conditionalDepth = 0;
};

struct Conditional {
  bool parentActive = true;
  bool active = false;
  bool taken = false;
  bool seenElse = false;
  Position at;
};

class Preprocessor {
 public:
  Preprocessor(const PreprocessOptions& options, std::vector<std::string>* files, Diagnostics* diags)
      : options_(options), files_(files), diags_(diags) {}

  ~Preprocessor() {
    // Files still open after an error are closed here, so every Open gets its Close.
    while (!sources_.empty()) popSource();
  }

  bool run(std::string_view source, std::vector<Token>* out) {
    out_ = out;
    defineCommandLineMacros();
    sources_.push_back(std::make_unique<SourceFile>(SourceFile{Lexer(source, 0), {}, nullptr, 0}));
    for (;;) {
      Token t = next();
      if (t.kind == TokenKind::End) break;
      if (t.startOfLine && t.kind == TokenKind::Punct && t.text == "#" && !t.hidden) {
        directive(t);
        continue;
      }
      if (skipping()) continue;
      if (t.kind == TokenKind::Identifier && expand(t, &pending_)) continue;
      if (out->size() >= options_.maxTokens) {
        diags_->error(t.at, Code::PreprocessorSyntax, "macro expansion produces too many tokens");
        break;
      }
      t.hidden.reset();
      out->push_back(std::move(t));
    }
    Token end;
    end.kind = TokenKind::End;
    if (!out->empty()) end.at = out->back().at;
    out->push_back(std::move(end));
    return !diags_->failed();
  }

 private:
  bool skipping() const { return !conditionals_.empty() && !conditionals_.back().active; }

  // The next token: from the expansion stack, else from the innermost file (files end into
  // their includer; the main file ends with End).
  Token next() {
    if (!pending_.empty()) {
      Token t = std::move(pending_.back());
      pending_.pop_back();
      return t;
    }
    while (!sources_.empty()) {
      SourceFile& f = *sources_.back();
      Token t = f.lookahead ? std::move(*f.lookahead) : f.lexer.next();
      f.lookahead.reset();
      if (t.kind != TokenKind::End) return t;
      if (sources_.size() == 1) return t;
      endOfInclude(t.at);
    }
    return Token{};
  }

  void endOfInclude(const Position& at) {
    SourceFile& f = *sources_.back();
    if (conditionals_.size() > f.conditionalDepth) {
      diags_->error(conditionals_.back().at, Code::UnterminatedConditional, "unexpected end of file in a conditional");
      conditionals_.resize(f.conditionalDepth);
    }
    popSource();
  }

  void popSource() {
    SourceFile& f = *sources_.back();
    if (f.data != nullptr && options_.include != nullptr) options_.include->Close(f.data);
    sources_.pop_back();
  }

  // The rest of a directive's line, read straight from the current file.
  std::vector<Token> restOfLine() {
    std::vector<Token> line;
    SourceFile& f = *sources_.back();
    for (;;) {
      Token t = f.lookahead ? std::move(*f.lookahead) : f.lexer.next();
      f.lookahead.reset();
      if (t.kind == TokenKind::End || t.startOfLine) {
        f.lookahead = std::move(t);
        return line;
      }
      line.push_back(std::move(t));
    }
  }

  // ---- directives ----

  void directive(const Token& hash) {
    std::vector<Token> line = restOfLine();
    if (line.empty()) return;  // the null directive
    const Token& name = line[0];
    const std::string& d = name.text;
    if (d == "if" || d == "ifdef" || d == "ifndef") {
      Conditional c;
      c.parentActive = !skipping();
      c.at = hash.at;
      bool value = false;
      if (c.parentActive) {
        if (d == "if") {
          value = evaluate(line, 1, name.at);
        } else if (line.size() < 2 || line[1].kind != TokenKind::Identifier) {
          diags_->error(name.at, Code::PreprocessorSyntax, "#" + d + " needs a macro name");
        } else {
          value = (macros_.count(line[1].text) != 0) == (d == "ifdef");
        }
      }
      c.active = c.parentActive && value;
      c.taken = c.active;
      conditionals_.push_back(c);
      return;
    }
    if (d == "elif" || d == "else" || d == "endif") {
      if (conditionals_.size() <= sources_.back()->conditionalDepth) {
        diags_->error(name.at, Code::PreprocessorSyntax, "#" + d + " without #if");
        return;
      }
      Conditional& c = conditionals_.back();
      if (d == "endif") {
        conditionals_.pop_back();
        return;
      }
      if (c.seenElse) {
        diags_->error(name.at, Code::PreprocessorSyntax, "#" + d + " after #else");
        c.active = false;
        return;
      }
      if (d == "else") {
        c.seenElse = true;
        c.active = c.parentActive && !c.taken;
      } else {
        c.active = c.parentActive && !c.taken && evaluate(line, 1, name.at);
      }
      c.taken = c.taken || c.active;
      return;
    }
    if (skipping()) return;  // other directives in a skipped group are not even checked
    if (d == "define") return define(line, 1, name.at);
    if (d == "undef") {
      if (line.size() < 2 || line[1].kind != TokenKind::Identifier)
        return diags_->error(name.at, Code::PreprocessorSyntax, "#undef needs a macro name");
      macros_.erase(line[1].text);
      return;
    }
    if (d == "include") return include(line, name.at);
    if (d == "error") {
      std::vector<Token> text(line.begin() + 1, line.end());
      return diags_->error(hash.at, Code::ErrorDirective, "#error: " + spell(text));
    }
    if (d == "line") return lineDirective(line, name.at);
    if (d == "pragma") return pragma(line, hash);
    diags_->error(name.at, Code::UnknownDirective, "invalid preprocessor command '" + d + "'");
  }

  // #pragma pack_matrix(row_major | column_major) reaches the parser as one marker token (the
  // packing of the matrices declared after it); other pragmas change code generation only.
  void pragma(const std::vector<Token>& line, const Token& hash) {
    if (line.size() != 5 || line[1].text != "pack_matrix" || line[2].text != "(" || line[4].text != ")") return;
    if (line[3].text != "row_major" && line[3].text != "column_major") return;
    Token marker;
    marker.kind = TokenKind::Punct;
    marker.startOfLine = true;
    marker.at = hash.at;
    marker.text = std::string(kPackMatrixMarker) + "(" + line[3].text + ")";
    out_->push_back(std::move(marker));
  }

  void define(const std::vector<Token>& line, std::size_t at, const Position& where) {
    if (line.size() <= at || line[at].kind != TokenKind::Identifier)
      return diags_->error(where, Code::PreprocessorSyntax, "#define needs a macro name");
    const std::string& name = line[at].text;
    if (name == "defined") return diags_->error(line[at].at, Code::PreprocessorSyntax, "'defined' cannot be a macro");
    Macro m;
    std::size_t i = at + 1;
    if (i < line.size() && line[i].text == "(" && !line[i].spaceBefore) {
      m.functionLike = true;
      ++i;
      bool expectName = true;
      for (;; ++i) {
        if (i >= line.size())
          return diags_->error(line[at].at, Code::PreprocessorSyntax, "missing ')' in the parameters of '" + name + "'");
        const Token& p = line[i];
        if (p.text == ")" && (!expectName || m.params.empty())) break;
        if (expectName && p.kind == TokenKind::Identifier) {
          m.params.push_back(p.text);
          expectName = false;
        } else if (expectName && p.text == "...") {
          m.params.push_back("__VA_ARGS__");
          m.variadic = true;
          expectName = false;
        } else if (!expectName && p.text == "," && !m.variadic) {
          expectName = true;
        } else {
          return diags_->error(p.at, Code::PreprocessorSyntax, "invalid macro parameter '" + p.text + "'");
        }
      }
      ++i;
    }
    m.body.assign(line.begin() + std::ptrdiff_t(std::min(i, line.size())), line.end());
    if (!m.body.empty()) m.body.front().spaceBefore = false;
    // Definitions are never freed, so a token's hidden set can never name a recycled address.
    store_.push_back(std::move(m));
    macros_[name] = &store_.back();
  }

  void include(const std::vector<Token>& line, const Position& where) {
    std::vector<Token> target(line.begin() + 1, line.end());
    if (!target.empty() && target[0].kind == TokenKind::Identifier) target = expandList(std::move(target));
    std::string file;
    D3D_INCLUDE_TYPE type = D3D_INCLUDE_LOCAL;
    if (target.size() == 1 && target[0].kind == TokenKind::String && target[0].text.size() >= 2 && target[0].text[0] == '"') {
      file = target[0].text.substr(1, target[0].text.size() - 2);
    } else if (target.size() >= 2 && target.front().text == "<" && target.back().text == ">") {
      type = D3D_INCLUDE_SYSTEM;
      file = spell(std::vector<Token>(target.begin() + 1, target.end() - 1));
    } else {
      return diags_->error(where, Code::PreprocessorSyntax, "#include expects \"file\" or <file>");
    }
    if (sources_.size() > options_.maxIncludeDepth)
      return diags_->error(where, Code::IncludeTooDeep, "#include nested too deeply: '" + file + "'");
    if (++includes_ > options_.maxIncludes)
      return diags_->error(where, Code::IncludeTooDeep, "too many #include directives: '" + file + "'");
    if (options_.include == nullptr)
      return diags_->error(where, Code::IncludeOpenFailed, "failed to open source file: '" + file + "'");
    LPCVOID data = nullptr;
    UINT bytes = 0;
    const HRESULT hr = options_.include->Open(type, file.c_str(), sources_.back()->data, &data, &bytes);
    if (FAILED(hr)) return diags_->error(where, Code::IncludeOpenFailed, "failed to open source file: '" + file + "'");
    files_->push_back(file);
    const auto index = std::uint32_t(files_->size() - 1);
    std::string_view text;
    if (data != nullptr && bytes > 0) text = std::string_view(static_cast<const char*>(data), bytes);
    // The handler's buffer is read in place until the file ends, then handed back through Close.
    sources_.push_back(std::make_unique<SourceFile>(SourceFile{Lexer(text, index), {}, data, conditionals_.size()}));
  }

  void lineDirective(std::vector<Token> line, const Position& where) {
    const std::uint32_t lastLine = line.back().at.line;
    line.erase(line.begin());
    line = expandList(std::move(line));
    if (line.empty() || line[0].kind != TokenKind::Number || !std::isdigit(static_cast<unsigned char>(line[0].text[0])))
      return diags_->error(where, Code::PreprocessorSyntax, "#line expects a line number");
    const unsigned long number = std::strtoul(line[0].text.c_str(), nullptr, 10);
    SourceFile& f = *sources_.back();
    const std::int64_t oldDelta = f.lexer.lineDelta();
    f.lexer.setLineAfter(std::int64_t(lastLine) - oldDelta, std::uint32_t(std::min(number, 0x7fffffffUL)));
    if (line.size() >= 2 && line[1].kind == TokenKind::String && line[1].text.size() >= 2) {
      files_->push_back(line[1].text.substr(1, line[1].text.size() - 2));
      f.lexer.setFile(std::uint32_t(files_->size() - 1));
    }
    // The token after the directive was read already: move it to the new numbering.
    if (f.lookahead && f.lookahead->kind != TokenKind::End) {
      const std::int64_t physical = std::int64_t(f.lookahead->at.line) - oldDelta;
      f.lookahead->at.line = std::uint32_t(std::max<std::int64_t>(1, physical + f.lexer.lineDelta()));
      f.lookahead->at.file = f.lexer.file();
    }
  }

  void defineCommandLineMacros() {
    for (const D3D_SHADER_MACRO* m = options_.macros; m != nullptr && m->Name != nullptr; ++m) {
      std::string text = std::string(m->Name) + " " + (m->Definition ? m->Definition : "");
      Lexer lexer(text, 0);
      std::vector<Token> line;
      line.push_back(Token{TokenKind::Identifier, true, false, {}, "define", nullptr});
      for (Token t = lexer.next(); t.kind != TokenKind::End; t = lexer.next()) line.push_back(std::move(t));
      define(line, 1, Position{});
    }
  }

  // ---- macro expansion ----

  // When `t` names a macro that may expand here, pushes its expansion onto *stack (reversed:
  // the back is next) and returns true. Arguments of a function-like macro are read through
  // nextFrom(stack).
  bool expand(const Token& t, std::vector<Token>* stack) {
    auto it = macros_.find(t.text);
    if (it == macros_.end() || isHidden(t, it->second)) return false;
    const Macro& m = *it->second;
    std::vector<std::vector<Token>> args;
    if (m.functionLike) {
      Token open = nextFrom(stack);
      if (open.text != "(" || open.kind != TokenKind::Punct) {
        unread(stack, std::move(open));
        return false;
      }
      if (!readArguments(t, stack, &args)) return true;
      if (args.size() == 1 && args[0].empty() && m.params.empty()) args.clear();
      if (m.variadic && args.size() > m.params.size()) {
        // Extra arguments of a variadic macro join __VA_ARGS__, commas included.
        std::vector<Token>& rest = args[m.params.size() - 1];
        for (std::size_t k = m.params.size(); k < args.size(); ++k) {
          Token comma;
          comma.kind = TokenKind::Punct;
          comma.text = ",";
          rest.push_back(comma);
          if (!args[k].empty()) args[k].front().spaceBefore = true;
          rest.insert(rest.end(), args[k].begin(), args[k].end());
        }
        args.resize(m.params.size());
      }
      if (m.variadic && args.size() + 1 == m.params.size()) args.emplace_back();
      if (args.size() != m.params.size()) {
        diags_->error(t.at, Code::MacroArguments,
                      "wrong number of arguments to macro '" + t.text + "': " + std::to_string(args.size()) +
                          " given, " + std::to_string(m.params.size()) + " expected");
        return true;
      }
    }
    std::vector<Token> result = substitute(m, args);
    if (stack->size() + result.size() > options_.maxTokens) {
      diags_->error(t.at, Code::PreprocessorSyntax, "macro expansion produces too many tokens");
      return true;
    }
    auto hidden = withHidden(t, &m);
    // Tokens of one argument share one hidden set; extend each distinct set once.
    const std::vector<const void*>* lastOld = nullptr;
    std::shared_ptr<const std::vector<const void*>> lastNew;
    for (std::size_t k = 0; k < result.size(); ++k) {
      Token& r = result[k];
      r.at = t.at;
      r.startOfLine = false;
      if (k == 0) r.spaceBefore = t.spaceBefore;
      if (r.kind != TokenKind::Identifier) {
        r.hidden.reset();
      } else if (!r.hidden) {
        r.hidden = hidden;
      } else if (!isHidden(r, &m)) {
        if (r.hidden.get() != lastOld) {
          lastOld = r.hidden.get();
          lastNew = withHidden(r, &m);
        }
        r.hidden = lastNew;
      }
    }
    for (auto r = result.rbegin(); r != result.rend(); ++r) stack->push_back(std::move(*r));
    return true;
  }

  Token nextFrom(std::vector<Token>* stack) {
    if (stack == &pending_) return next();
    if (stack->empty()) return Token{};
    Token t = std::move(stack->back());
    stack->pop_back();
    return t;
  }

  void unread(std::vector<Token>* stack, Token t) {
    if (t.kind == TokenKind::End && stack != &pending_) return;
    stack->push_back(std::move(t));
  }

  bool readArguments(const Token& name, std::vector<Token>* stack, std::vector<std::vector<Token>>* args) {
    args->emplace_back();
    int depth = 0;
    for (;;) {
      Token a = nextFrom(stack);
      if (a.kind == TokenKind::End) {
        diags_->error(name.at, Code::MacroArguments, "unexpected end of file in the arguments of macro '" + name.text + "'");
        return false;
      }
      if (a.kind == TokenKind::Punct) {
        if (a.text == "(") {
          ++depth;
        } else if (a.text == ")") {
          if (depth == 0) return true;
          --depth;
        } else if (a.text == "," && depth == 0) {
          args->emplace_back();
          continue;
        }
      }
      a.startOfLine = false;
      if (args->back().empty()) a.spaceBefore = false;
      args->back().push_back(std::move(a));
      if (args->back().size() > options_.maxTokens) {
        diags_->error(name.at, Code::MacroArguments, "macro arguments too long");
        return false;
      }
    }
  }

  std::vector<Token> substitute(const Macro& m, const std::vector<std::vector<Token>>& args) {
    auto param = [&](const Token& t) -> int {
      if (t.kind != TokenKind::Identifier) return -1;
      for (std::size_t p = 0; p < m.params.size(); ++p)
        if (m.params[p] == t.text) return int(p);
      return -1;
    };
    std::vector<Token> out;
    const std::vector<Token>& body = m.body;
    for (std::size_t i = 0; i < body.size(); ++i) {
      const Token& b = body[i];
      if (m.functionLike && b.text == "#" && b.kind == TokenKind::Punct && i + 1 < body.size() && param(body[i + 1]) >= 0) {
        Token s;
        s.kind = TokenKind::String;
        s.text = stringize(args[std::size_t(param(body[i + 1]))]);
        s.spaceBefore = b.spaceBefore;
        out.push_back(std::move(s));
        ++i;
        continue;
      }
      const int p = param(b);
      if (p >= 0) {
        const bool pasted = (i + 1 < body.size() && body[i + 1].text == "##") || (i > 0 && body[i - 1].text == "##");
        std::vector<Token> arg = pasted ? args[std::size_t(p)] : expandList(args[std::size_t(p)]);
        if (!arg.empty()) arg.front().spaceBefore = b.spaceBefore;
        out.insert(out.end(), std::make_move_iterator(arg.begin()), std::make_move_iterator(arg.end()));
        continue;
      }
      out.push_back(b);
    }
    // Token pasting: a ## b joins the last token before it with the first after it.
    std::vector<Token> pasted;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].text == "##" && out[i].kind == TokenKind::Punct && !pasted.empty() && i + 1 < out.size()) {
        Token& left = pasted.back();
        left.text += out[i + 1].text;
        left.kind = kindOf(left.text);
        ++i;
        continue;
      }
      pasted.push_back(std::move(out[i]));
    }
    return pasted;
  }

  // Fully expands a list of tokens on its own (macro arguments, #if and #include lines).
  std::vector<Token> expandList(std::vector<Token> tokens) {
    std::vector<Token> stack(std::make_move_iterator(tokens.rbegin()), std::make_move_iterator(tokens.rend()));
    std::vector<Token> out;
    while (!stack.empty()) {
      Token t = std::move(stack.back());
      stack.pop_back();
      if (t.kind == TokenKind::Identifier && expand(t, &stack)) continue;
      out.push_back(std::move(t));
      if (out.size() > options_.maxTokens) break;
    }
    return out;
  }

  // ---- #if expressions ----

  bool evaluate(const std::vector<Token>& line, std::size_t from, const Position& where) {
    std::vector<Token> tokens;
    for (std::size_t i = from; i < line.size(); ++i) {
      if (line[i].kind == TokenKind::Identifier && line[i].text == "defined") {
        std::size_t j = i + 1;
        const bool paren = j < line.size() && line[j].text == "(";
        if (paren) ++j;
        if (j >= line.size() || line[j].kind != TokenKind::Identifier || (paren && (j + 1 >= line.size() || line[j + 1].text != ")"))) {
          diags_->error(line[i].at, Code::PreprocessorSyntax, "'defined' needs a macro name");
          return false;
        }
        Token v = line[i];
        v.kind = TokenKind::Number;
        v.text = macros_.count(line[j].text) ? "1" : "0";
        tokens.push_back(std::move(v));
        i = paren ? j + 1 : j;
        continue;
      }
      tokens.push_back(line[i]);
    }
    tokens = expandList(std::move(tokens));
    if (tokens.empty()) {
      diags_->error(where, Code::PreprocessorSyntax, "#if with no expression");
      return false;
    }
    Expression e{tokens, 0, diags_, false, where};
    const std::int64_t value = e.conditional();
    if (!e.failed && e.pos < tokens.size()) e.fail(tokens[e.pos].at, "unexpected '" + tokens[e.pos].text + "' in #if");
    return !e.failed && value != 0;
  }

  struct Expression {
    const std::vector<Token>& t;
    std::size_t pos;
    Diagnostics* diags;
    bool failed;
    Position where;
    int depth = 0;

    void fail(const Position& at, const std::string& text) {
      if (!failed) diags->error(at, Code::PreprocessorSyntax, text);
      failed = true;
    }
    bool is(const char* op) const { return pos < t.size() && t[pos].kind == TokenKind::Punct && t[pos].text == op; }
    Position at() const { return pos < t.size() ? t[pos].at : where; }

    std::int64_t conditional() {
      if (++depth > 200) {
        fail(at(), "#if expression nested too deeply");
        return 0;
      }
      std::int64_t c = binary(0);
      if (is("?")) {
        ++pos;
        const std::int64_t a = conditional();
        if (!is(":")) fail(at(), "missing ':' in #if");
        ++pos;
        const std::int64_t b = conditional();
        c = c ? a : b;
      }
      --depth;
      return c;
    }
    static int precedence(const std::string& op) {
      static const std::map<std::string, int> table = {{"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},
                                                       {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},  {"<=", 7},
                                                       {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},  {"-", 9},
                                                       {"*", 10}, {"/", 10}, {"%", 10}};
      auto it = table.find(op);
      return it == table.end() ? -1 : it->second;
    }
    std::int64_t binary(int minimum) {
      std::int64_t left = unary();
      while (!failed && pos < t.size() && t[pos].kind == TokenKind::Punct) {
        const int p = precedence(t[pos].text);
        if (p < 0 || p < minimum) break;
        const Token& op = t[pos++];
        const std::int64_t right = binary(p + 1);
        left = apply(op, left, right);
      }
      return left;
    }
    std::int64_t apply(const Token& op, std::int64_t a, std::int64_t b) {
      const std::string& o = op.text;
      const auto ua = std::uint64_t(a), ub = std::uint64_t(b);
      if (o == "||") return a || b;
      if (o == "&&") return a && b;
      if (o == "|") return a | b;
      if (o == "^") return a ^ b;
      if (o == "&") return a & b;
      if (o == "==") return a == b;
      if (o == "!=") return a != b;
      if (o == "<") return a < b;
      if (o == ">") return a > b;
      if (o == "<=") return a <= b;
      if (o == ">=") return a >= b;
      if (o == "<<") return std::int64_t(ua << (ub & 63));
      if (o == ">>") return a >> (ub & 63);
      if (o == "+") return std::int64_t(ua + ub);
      if (o == "-") return std::int64_t(ua - ub);
      if (o == "*") return std::int64_t(ua * ub);
      if (b == 0) {
        fail(op.at, "division by zero in #if");
        return 0;
      }
      if (a == INT64_MIN && b == -1) return o == "/" ? a : 0;
      return o == "/" ? a / b : a % b;
    }
    std::int64_t unary() {
      if (pos >= t.size()) {
        fail(where, "#if expression ends early");
        return 0;
      }
      const Token& k = t[pos];
      if (k.kind == TokenKind::Punct) {
        if (k.text == "(") {
          ++pos;
          const std::int64_t v = conditional();
          if (!is(")")) fail(at(), "missing ')' in #if");
          ++pos;
          return v;
        }
        if (k.text == "!" || k.text == "-" || k.text == "+" || k.text == "~") {
          ++pos;
          if (++depth > 200) {
            fail(k.at, "#if expression nested too deeply");
            return 0;
          }
          const std::int64_t v = unary();
          --depth;
          if (k.text == "!") return !v;
          if (k.text == "-") return std::int64_t(0 - std::uint64_t(v));
          if (k.text == "~") return ~v;
          return v;
        }
      }
      ++pos;
      if (k.kind == TokenKind::Identifier) return 0;  // names left after expansion count as 0
      if (k.kind == TokenKind::Number) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(k.text.c_str(), &end, 0);
        while (*end == 'u' || *end == 'U' || *end == 'l' || *end == 'L') ++end;
        if (*end != 0) fail(k.at, "invalid integer '" + k.text + "' in #if");
        return std::int64_t(v);
      }
      fail(k.at, "unexpected '" + k.text + "' in #if");
      return 0;
    }
  };

  const PreprocessOptions& options_;
  std::vector<Token>* out_ = nullptr;
  std::vector<std::string>* files_;
  Diagnostics* diags_;
  std::vector<std::unique_ptr<SourceFile>> sources_;
  std::vector<Token> pending_;
  std::vector<Conditional> conditionals_;
  std::map<std::string, const Macro*> macros_;
  std::size_t includes_ = 0;
  std::deque<Macro> store_;

 public:
  void finish() {
    if (!conditionals_.empty())
      diags_->error(conditionals_.back().at, Code::UnterminatedConditional, "unexpected end of file in a conditional");
  }
};

}  // namespace

bool preprocess(std::string_view source, const PreprocessOptions& options, std::vector<std::string>* fileNames,
                Diagnostics* diags, std::vector<Token>* out) {
  if (fileNames->empty()) fileNames->emplace_back();
  Preprocessor p(options, fileNames, diags);
  p.run(source, out);
  p.finish();
  return !diags->failed();
}

std::string tokensToText(const std::vector<Token>& tokens) {
  std::string s;
  std::uint32_t file = 0, line = 1;
  bool first = true;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::End) break;
    if (!first && (t.at.file != file || t.at.line != line)) {
      s += '\n';
    } else if (!first && t.spaceBefore) {
      s += ' ';
    }
    file = t.at.file;
    line = t.at.line;
    first = false;
    s += t.text;
  }
  if (!s.empty()) s += '\n';
  return s;
}

}  // namespace d3dcompiler
