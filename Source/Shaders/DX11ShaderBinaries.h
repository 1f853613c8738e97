// The precompiled shader cache: compiled effects by shader key, in memory and as one
// "<md5 of the key>.fxo" file per key in the cache directories.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "Shaders/ShaderBinaryTable.h"

#include "ko/md5.h"
#include "ko/string.h"
#include "ko/vfs.h"

namespace RenderAPI {

class DX11ShaderManager;

// The sources found unchanged so far while one cache directory is read, by the path their cache
// files name: most effects share their includes, and a path met again takes the registry's first
// answer instead of having the file read and hashed once per effect. Every check of one directory
// thus sees the sources as they were when it began.
struct CheckedSource {
    ko::md5 digest;
    std::uint64_t id = 0;
};
using CheckedSources = std::unordered_map<ko::basic_string<char>, CheckedSource>;

// One compiled effect with the source files it was made from.
//
// Its cache file, little-endian, fields back to back:
//   u16 version (6) | u32 K, K bytes key | u32 N, N x (u32 L, L bytes path, 16 bytes MD5) |
//   u32 S, S bytes compiled effect
// The first dependency is the effect file, then its includes in byte order.
struct ShaderBinary {
    static constexpr std::uint16_t kVersion = 6;

    // The host's file-registry ids of the sources, effect file first. Kept at the registry's
    // own width; the file holds paths and digests, not ids.
    ko::vector<std::uint64_t> dependencyIds;
    ko::basic_string<char> key;
    ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> blob;
    DX11ShaderManager* owner = nullptr;

    enum class ReadResult { Accepted, Rejected };
    // Reads one cache file. Every length and count is checked against what is left in the file
    // before anything is allocated, so a corrupt file is rejected without a large allocation.
    // `known` rejects a key that an earlier file already gave. Sources whose content changed
    // reject the file with a level-16 message. `checked` (may be null) holds the sources found
    // unchanged by earlier files of the same directory and receives the ones this file adds.
    ReadResult read(kovfs::IFile& file, const ShaderBinaryTable& known, CheckedSources* checked = nullptr);
};

class DX11ShaderBinaries {
public:
    explicit DX11ShaderBinaries(DX11ShaderManager* owner);

    // Adds a cache directory (once per directory, however it is spelled): created unless
    // read-only, then every cache file in it is read; the files that fail are deleted unless the
    // directory is read-only. The last writable directory receives new entries.
    void addCacheDir(const char* dir, bool readOnly);

    // The compiled effect of `key` with one more reference; empty (and a level-8 message) when
    // the cache does not hold it.
    ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> find(const ko::basic_string<char>& key);

    // Keeps a compiled effect under `key` (replacing an older one) and writes its cache file into
    // the write directory; when that cannot be written the entry stays in memory only.
    ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> add(const ko::basic_string<char>& key,
                                                            const ko::vector<ko::basic_string<char>>& dependencies,
                                                            const void* code, std::uint32_t size);

    // Forgets the entry of `key` (an effect the runtime refused); its file is replaced when the
    // key is added again.
    void drop(const ko::basic_string<char>& key) { binaries.erase(key); }

    const ko::basic_string<char>& getWriteDir() const { return writeDir; }
    std::size_t size() const { return binaries.size(); }

    // A cache file's name: at least 36 characters ending in ".fxo" (any letter case).
    static bool isShaderCacheFileName(const char* name);

private:
    void loadCache(const char* dir, const ko::basic_string<char>& realDir, bool readOnly);

    DX11ShaderManager* owner;
    ShaderBinaryTable binaries;
    ko::vector<ko::basic_string<char>> cacheDirs;
    // The file system's own path of every directory loaded so far: one directory is one cache
    // whatever spelling names it (relative, absolute, "./", a link).
    ko::vector<ko::basic_string<char>> cacheRealDirs;
    ko::basic_string<char> writeDir;
};

}  // namespace RenderAPI
