#pragma once

// Texture-array list files: Lua chunks whose global `array` names the slice files. A list runs in
// a data state of its own (no file, chunk or system access, precompiled chunks refused, running
// time and memory bounded) and is then read with raw reads only, so none of its metamethods runs
// outside the bounded call.

#include <cstddef>

#include "ko/string.h"

namespace RenderAPI {

// The slice names of a list: the values of `array` in traversal order, strings and numbers as
// text (other values skipped with a level-16 message). False with a level-8 message when the
// chunk does not load or run ("File %s could not be readed %s") or `array` is not a table; an
// absent `array` gives true and no names. `listName` labels the messages.
bool readTextureArrayList(const char* listName, const void* data, std::size_t size,
                          ko::vector<ko::basic_string<char>>& names);

}  // namespace RenderAPI
