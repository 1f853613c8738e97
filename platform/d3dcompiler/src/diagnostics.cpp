#include "diagnostics.h"

#include <cstdio>

namespace d3dcompiler {

void Diagnostics::error(const Position& at, Code code, const std::string& message) {
  // Cap the text so a hostile source cannot grow the error blob without bound.
  constexpr int kMaxErrors = 100;
  if (++count_ > kMaxErrors) return;
  const std::string& file = at.file < files_->size() ? (*files_)[at.file] : std::string();
  char head[64];
  std::snprintf(head, sizeof head, "(%u,%u): error X%04d: ", at.line, at.column, static_cast<int>(code));
  text_ += file;
  text_ += head;
  text_ += message;
  text_ += '\n';
  if (count_ == kMaxErrors) text_ += file + ": error X1000: too many errors, compilation stopped\n";
}

}  // namespace d3dcompiler
