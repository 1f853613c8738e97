// The preprocessor through D3DPreprocess and D3DCompile: conditionals, macros, includes through
// ID3DInclude, and the positions its errors report.
#include <gtest/gtest.h>

#include <algorithm>

#include "compiler_test_util.h"
#include "preprocessor.h"

namespace {
using namespace compiler_test;

// Runs the preprocessor; the result text has the tokens of each source line on one line.
std::string preprocessed(const std::string& source, const D3D_SHADER_MACRO* macros = nullptr,
                         ID3DInclude* include = nullptr, std::string* errors = nullptr, HRESULT* hr = nullptr) {
  Ref<ID3DBlob> code, err;
  const HRESULT r = D3DPreprocess(source.data(), source.size(), "main.fx", macros, include, code.put(), err.put());
  if (hr) *hr = r;
  if (errors) *errors = text(err.get());
  return text(code.get());
}

struct Case {
  const char* what;
  const char* source;
  const char* expected;
};

TEST(Preprocessor, ExpandsMacrosAndConditionalsAsTheTableSays) {
  const Case cases[] = {
      {"object-like macro", "#define N 4\nfloat a[N];", "float a[4];\n"},
      {"nested macros", "#define A B + 1\n#define B C * 2\n#define C 3\nint x = A;", "int x = 3 * 2 + 1;\n"},
      {"function-like macro with parentheses in an argument", "#define MUL(a, b) ((a) * (b))\nMUL(f(1, 2), (3 + 4))",
       "((f(1, 2)) * ((3 + 4)))\n"},
      {"macro calling a macro", "#define SQ(x) ((x) * (x))\n#define CUBE(x) (SQ(x) * (x))\nCUBE(y)",
       "(((y) * (y)) * (y))\n"},
      {"a macro does not expand inside itself", "#define X X + 1\nX", "X + 1\n"},
      {"function-like name without arguments stays", "#define F(x) x\nF + 1", "F + 1\n"},
      {"stringize and paste", "#define S(x) #x\n#define CAT(a, b) a##b\nS(a + b) CAT(tex, 2)", "\"a + b\" tex2\n"},
      {"variadic", "#define V(a, ...) a: __VA_ARGS__\nV(1, 2, 3)", "1: 2, 3\n"},
      {"#if with arithmetic and defined()", "#define A 2\n#if A * 3 == 6 && defined(A) && !defined B\nyes\n#else\nno\n#endif",
       "yes\n"},
      {"#elif chain", "#define L 2\n#if L == 1\none\n#elif L == 2\ntwo\n#elif L == 2\nagain\n#else\nother\n#endif",
       "two\n"},
      {"nested conditionals skip inner groups", "#if 0\n#if 1\nin\n#endif\nout\n#else\nelse\n#endif", "else\n"},
      {"#ifdef and #ifndef", "#define D\n#ifdef D\na\n#endif\n#ifndef D\nb\n#endif\n#ifndef E\nc\n#endif", "a\nc\n"},
      {"#undef", "#define U 1\n#undef U\n#ifdef U\nu\n#else\nnone\n#endif", "none\n"},
      {"unknown names count as zero", "#if UNKNOWN\nx\n#else\ny\n#endif", "y\n"},
      {"#pragma pack_matrix stays for the parser", "#pragma pack_matrix(row_major)\nz", "#pragma pack_matrix(row_major)\nz\n"},
      {"other pragmas are dropped", "#pragma warning(disable : 3206)\nz", "z\n"},
      {"line continuation in a define", "#define LONG 1 + \\\n 2\nLONG", "1 + 2\n"},
      {"comments vanish", "a /* b */ c // d\ne", "a c\ne\n"},
      {"directives in skipped groups are not checked", "#if 0\n#bogus\n#error no\n#endif\nok", "ok\n"},
      {"hex, shifts and ternary in #if", "#if (0x10 >> 2) == 4 ? 1 : 0\nh\n#endif", "h\n"},
  };
  for (const Case& c : cases) {
    std::string errors;
    HRESULT hr = E_FAIL;
    EXPECT_EQ(preprocessed(c.source, nullptr, nullptr, &errors, &hr), c.expected) << c.what;
    EXPECT_EQ(hr, S_OK) << c.what << ": " << errors;
  }
}

TEST(Preprocessor, CommandLineMacrosMayHaveEmptyValues) {
  const D3D_SHADER_MACRO macros[] = {{"VALUE", "7"}, {"EMPTY", ""}, {"NONE", nullptr}, {nullptr, nullptr}};
  EXPECT_EQ(preprocessed("VALUE [EMPTY] [NONE]\n#if defined(EMPTY) && defined(NONE)\nboth\n#endif", macros),
            "7 [] []\nboth\n");
}

TEST(Preprocessor, IncludesThreeDeepThroughTheHandlerWithParentsAndOneClosePerOpen) {
  RecordingInclude inc;
  inc.files["a.h"] = "#include \"b.h\"\nint a;\n";
  inc.files["b.h"] = "#include <c.h>\nint b;\n";
  inc.files["c.h"] = "#define FROM_C 3\nint c;\n";
  EXPECT_EQ(preprocessed("#include \"a.h\"\nint m = FROM_C;", nullptr, &inc), "int c;\nint b;\nint a;\nint m = 3;\n");
  ASSERT_EQ(inc.opens.size(), 3u);
  EXPECT_EQ(inc.opens[0].name, "a.h");
  EXPECT_EQ(inc.opens[0].type, D3D_INCLUDE_LOCAL);
  EXPECT_EQ(inc.opens[0].parent, nullptr);  // included by the main source
  EXPECT_EQ(inc.opens[1].name, "b.h");
  EXPECT_EQ(inc.opens[1].parent, inc.dataOf("a.h"));
  EXPECT_EQ(inc.opens[2].name, "c.h");
  EXPECT_EQ(inc.opens[2].type, D3D_INCLUDE_SYSTEM);
  EXPECT_EQ(inc.opens[2].parent, inc.dataOf("b.h"));
  std::vector<const void*> closes = inc.closes, handed = inc.handedOut;
  std::sort(closes.begin(), closes.end());
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(closes, handed);
}

TEST(Preprocessor, EmptyIncludeDataIsAnEmptyFileAndAFailingOpenIsAnError) {
  RecordingInclude inc;
  inc.emptyData.push_back("empty.h");
  inc.files["ok.h"] = "int ok;";
  EXPECT_EQ(preprocessed("#include \"empty.h\"\nint x;", nullptr, &inc), "int x;\n");
  EXPECT_TRUE(inc.closes.empty());  // nothing was handed out

  inc.failures["missing.h"] = E_FAIL;
  std::string errors;
  HRESULT hr = S_OK;
  preprocessed("#include \"ok.h\"\n  #include \"missing.h\"\n", nullptr, &inc, &errors, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_NE(errors.find("main.fx(2,4): error X1507: failed to open source file: 'missing.h'"), std::string::npos)
      << errors;
  EXPECT_EQ(inc.closes.size(), inc.handedOut.size());
}

TEST(Preprocessor, ErrorsNameTheFileLineAndColumn) {
  RecordingInclude inc;
  inc.files["inner.h"] = "// first line\n#error inner problem\n";
  inc.files["line.h"] = "#line 40 \"renamed.fx\"\n#error after line\n";
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"\n\n#error custom text", "main.fx(3,1): error X1503: #error: custom text"},
      {"int a;\n  #include \"inner.h\"", "inner.h(2,1): error X1503: #error: inner problem"},
      {"#include \"line.h\"", "renamed.fx(40,1): error X1503: #error: after line"},
      {"x\n   #frobnicate", "main.fx(2,5): error X1504: invalid preprocessor command 'frobnicate'"},
      {"#if 1\nint a;\n", "main.fx(1,1): error X1506: unexpected end of file in a conditional"},
      {"#define F(a, b) a\n\n  y F(1)", "main.fx(3,5): error X1510: wrong number of arguments to macro 'F'"},
      {"#if 1 +\n#endif", "main.fx(1,2): error X1000:"},
      {"#if 4 / 0\n#endif", "main.fx(1,7): error X1000: division by zero in #if"},
      {"#endif", "main.fx(1,2): error X1000: #endif without #if"},
  };
  for (const auto& c : cases) {
    std::string errors;
    HRESULT hr = S_OK;
    preprocessed(c.source, nullptr, &inc, &errors, &hr);
    EXPECT_EQ(hr, E_FAIL) << c.source;
    EXPECT_NE(errors.find(c.expected), std::string::npos) << c.source << "\n got: " << errors;
  }
}

TEST(Preprocessor, CompileErrorsPointIntoIncludesAndMacroUses) {
  RecordingInclude inc;
  inc.files["decl.h"] = "float4 ok;\n  float4 bad bad;\n";
  Compiled c;
  compile(&c, "#include \"decl.h\"\nfloat4 main() : SV_Target { return ok; }", "main", "ps_5_0", nullptr, &inc);
  EXPECT_EQ(c.hr, E_FAIL);
  EXPECT_NE(c.errorText().find("decl.h(2,14): error X3000: syntax error: unexpected token 'bad'"), std::string::npos)
      << c.errorText();

  Compiled m;
  compile(&m, "#define BROKEN float4 x y\n\n   BROKEN;", "main", "ps_5_0");
  EXPECT_NE(m.errorText().find("test.hlsl(3,4): error X3000"), std::string::npos) << m.errorText();
}

TEST(Preprocessor, RunawayInputEndsWithAnErrorNotAHang) {
  // Each macro doubles the one before: 2^40 tokens if expanded. The token bound (lowered here
  // to keep the test quick) ends it with an error.
  std::string source = "#define M0 x x\n";
  for (int i = 1; i <= 40; ++i)
    source += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
  source += "M40\n";
  std::vector<std::string> files{"main.fx"};
  d3dcompiler::Diagnostics diags(&files);
  d3dcompiler::PreprocessOptions options;
  options.maxTokens = 10000;
  std::vector<d3dcompiler::Token> tokens;
  EXPECT_FALSE(d3dcompiler::preprocess(source, options, &files, &diags, &tokens));
  EXPECT_NE(diags.text().find("too many tokens"), std::string::npos) << diags.text();
  EXPECT_LE(tokens.size(), 10001u);

  RecordingInclude self;
  self.files["self.h"] = "#include \"self.h\"\n";
  std::string errors;
  HRESULT hr = S_OK;
  preprocessed("#include \"self.h\"", nullptr, &self, &errors, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_NE(errors.find("nested too deeply"), std::string::npos) << errors;
  EXPECT_EQ(self.closes.size(), self.handedOut.size());

  // Breadth is bounded too: a file including itself twice would double at every level.
  RecordingInclude twice;
  twice.files["twice.h"] = "#include \"twice.h\"\n#include \"twice.h\"\n";
  preprocessed("#include \"twice.h\"", nullptr, &twice, &errors, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_LE(twice.opens.size(), 513u);
  EXPECT_EQ(twice.closes.size(), twice.handedOut.size());
}

}  // namespace
