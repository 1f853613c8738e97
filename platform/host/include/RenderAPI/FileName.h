// Resolution of texture names to files.
#pragma once

#include "RenderAPI/HostConfig.h"
#include "ko/string.h"

namespace render {

// Tests one candidate path; non-zero (true) when a file is there: VFS_exists or kovfs::exists.
using FileExistsFn = int (*)(const char* path);
using FileExistsBoolFn = bool (*)(const char* path);

// Finds the file a texture name stands for: true with the first candidate the predicate accepts
// in `out`; false (out untouched) when none exists or the name is refused.
//
// The name is normalised first ('\\' becomes '/', "a/../b" becomes "b"). Names are relative to
// the texture root; the one rooted form taken is "/textures/...". Refused, without asking the
// predicate: a null or empty name, a name that still climbs with "..", a name with ':' (drive or
// stream designators, URLs), any other name starting with '/', a name ending in '/', and a null
// predicate.
//
// Candidates, in this order (N the normalised name):
//   1. N
//   2. N with the extension ".dds" (replacing another extension, added when N has none; skipped
//      when N already ends in ".dds")
//   3. "textures/" + N, then 4. that with ".dds" as in 2 - only for a relative N that does not
//      already start with "textures/".
RENDERAPI_HOST_API bool getFileName(const char* name, FileExistsFn exists, ko::basic_string<char>& out);
// The same with a predicate that answers bool.
RENDERAPI_HOST_API bool getFileName(const char* name, FileExistsBoolFn exists, ko::basic_string<char>& out);

}  // namespace render
