// The host's registry of shader source files: an id per file and the MD5 digest of its content,
// so that a precompiled effect can tell whether its sources changed since it was compiled.
#pragma once

#include <cstdint>
#include <memory>

#include "RenderAPI/HostConfig.h"
#include "ko/md5.h"
#include "ko/string.h"

// Files are read through the virtual file system only: by their virtual path, else by their real
// path when it lies inside a mounted directory; only regular files of at most 16 MB (the paths
// come from precompiled shader files, which are data). Paths are held in normalised form ('/' separators), so one
// file has one id however its path is spelled. Ids start at 1; kInvalidId (all ones) is none.
// A file that cannot be read has the all-zero digest. Every operation is thread-safe.
class RENDERAPI_HOST_API ShadersFilesStorage {
public:
    static constexpr std::uint64_t kInvalidId = ~std::uint64_t(0);

    // The one registry of the process.
    static ShadersFilesStorage& instance();

    // Registers a file and returns its id. `refresh` true reads the file again and records its
    // current digest when the path is known already; false keeps the recorded one (a new path is
    // always read). A null or empty path gives kInvalidId.
    std::uint64_t add(const char* path, bool refresh);

    // True when the file's current content has `digest`: the file is then registered (or its
    // record updated) and `id` set to its id. False when the content differs, the file cannot be
    // read or the path is null or empty; `id` is then untouched.
    bool checkAndAdd(const char* path, const ko::md5& digest, std::uint64_t& id);

    // The path of the id, with the file's current digest written to `digest` (the recorded one
    // when the file cannot be read now). An unknown id gives "" and the all-zero digest.
    ko::basic_string<char> get(std::uint64_t id, ko::md5& digest);

    // Forgets every file (ids restart at 1). For tests and for a host that reloads everything.
    void clear();

    ShadersFilesStorage(const ShadersFilesStorage&) = delete;
    ShadersFilesStorage& operator=(const ShadersFilesStorage&) = delete;

private:
    ShadersFilesStorage();
    ~ShadersFilesStorage();

    struct State;
    std::unique_ptr<State> state_;
};
