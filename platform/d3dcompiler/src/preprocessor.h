// The preprocessor: turns source text into tokens, running directives (#include through
// ID3DInclude, #define/#undef, conditionals with integer expressions, #error, #line, #pragma)
// and expanding object- and function-like macros. Every token keeps the place it came from;
// tokens made by a macro carry the place of the macro's use.
#pragma once
#include <d3dcommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace d3dcompiler {

enum class TokenKind : std::uint8_t { Identifier, Number, String, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  bool startOfLine = false;    // first token of a source line (directives start here)
  bool spaceBefore = false;    // white space or a comment came before it
  Position at;
  std::string text;
  // Macros that must not expand this token again (the token came from their expansion).
  std::shared_ptr<const std::vector<const void*>> hidden;
};

struct PreprocessOptions {
  const D3D_SHADER_MACRO* macros = nullptr;  // closed by {NULL, NULL}
  ID3DInclude* include = nullptr;            // nullptr: any #include is an error
  std::size_t maxIncludeDepth = 32;
  // Bounds the tokens of the whole output, of one macro expansion and of one argument list, so
  // that self-multiplying macros end in an error instead of exhausting memory and time.
  std::size_t maxTokens = std::size_t(1) << 19;
  // Bounds the #include directives run in one compile, nested or not (a file including
  // itself twice would otherwise double the work at every level).
  std::size_t maxIncludes = 512;
};

// Preprocesses `source` (named fileNames[0], which the caller sets). Appends every token to
// *out, ending with one End token. Errors go to diags; the result is false when any occurred.
// Every successful ID3DInclude::Open is matched by one Close before this returns.
bool preprocess(std::string_view source, const PreprocessOptions& options, std::vector<std::string>* fileNames,
                Diagnostics* diags, std::vector<Token>* out);

// The tokens as text, one source line per line (what D3DPreprocess hands back).
std::string tokensToText(const std::vector<Token>& tokens);

// The text a "#pragma pack_matrix(x)" marker token starts with; the token reads
// "#pragma pack_matrix(row_major)" or "#pragma pack_matrix(column_major)".
inline constexpr const char* kPackMatrixMarker = "#pragma pack_matrix";

}  // namespace d3dcompiler
