// Compiler messages: "file(line,col): error X####: text" lines gathered for the error blob.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace d3dcompiler {

// A place in the source: index into the file-name table, 1-based line and column.
struct Position {
  std::uint32_t file = 0;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

// Error codes this compiler reports (the documented compiler's numbering where one exists).
enum class Code : int {
  PreprocessorSyntax = 1000,     // malformed directive or expression
  UnknownDirective = 1504,       // "#foo"
  ErrorDirective = 1503,         // #error text
  UnterminatedConditional = 1506,
  IncludeOpenFailed = 1507,      // failed to open source file
  IncludeTooDeep = 1508,
  MacroArguments = 1510,         // wrong number of macro arguments
  MacroRedefinition = 1519,
  Syntax = 3000,
  Redefinition = 3003,
  Undeclared = 3004,
  RegisterMismatch = 3530,
  StateField = 3089,       // not a field of that state block
  StateValue = 3004,       // not a value of that field, nor a numeric variable
  ProfileMismatch = 3517,  // CompileShader profile of another stage
  EntryPointNotFound = 3501,
  InvalidSemantic = 3502,
  ProfileUnknown = 3507,
  Unsupported = 3512,
  PackOffsets = 3581,
  NumThreads = 3651,
  RegisterRange = 4509,
};

class Diagnostics {
 public:
  explicit Diagnostics(std::vector<std::string>* fileNames) : files_(fileNames) {}
  void error(const Position& at, Code code, const std::string& text);
  bool failed() const { return count_ > 0; }
  const std::string& text() const { return text_; }
  const std::vector<std::string>& files() const { return *files_; }

 private:
  std::vector<std::string>* files_;
  std::string text_;
  int count_ = 0;
};

}  // namespace d3dcompiler
