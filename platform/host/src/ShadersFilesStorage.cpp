#include "RenderAPI/ShadersFilesStorage.h"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ko/log.h"
#include "ko/string.h"
#include "ko/vfs.h"

namespace {

// Shader sources are text of some kilobytes; anything larger is not one.
constexpr std::int64_t kMaxSourceSize = 16 * 1024 * 1024;

// The digest of the file's bytes, or nothing when it cannot be read. The path comes from a
// precompiled shader file (data), so it is read only through the virtual file system: as a virtual
// path, else as a real path inside a mounted directory; a regular file of at most kMaxSourceSize.
std::optional<ko::md5> digestOfFile(const ko::basic_string<char>& path) {
    kovfs::IFile* file = kovfs::open(path.c_str(), kovfs::OPEN_READ, false);
    if (!file) file = kovfs::open_mounted_real(path.c_str());
    if (!file) return std::nullopt;
    const std::int64_t size = file->size();
    if (size < 0 || size > kMaxSourceSize) {
        ko_logf("HOST", 8, "ShadersFilesStorage: '%s' is not read (%lld bytes, at most %lld)", path.c_str(),
                static_cast<long long>(size), static_cast<long long>(kMaxSourceSize));
        file->close();
        return std::nullopt;
    }
    std::vector<char> bytes(static_cast<std::size_t>(size));
    const std::int64_t got = size ? file->read(bytes.data(), static_cast<std::uint64_t>(size)) : 0;
    file->close();
    if (got != size) return std::nullopt;
    return ko::md5(bytes.data(), bytes.size());
}

}  // namespace

struct ShadersFilesStorage::State {
    struct Entry {
        ko::basic_string<char> path;
        ko::md5 digest;  // all zero while the file could not be read
    };

    std::mutex mutex;
    std::vector<Entry> entries;  // id - 1 indexes this
    std::unordered_map<ko::basic_string<char>, std::uint64_t> idsByPath;

    // Under the mutex: the id of the path, registering it with `digest` when it is new and
    // recording `digest` when `update` is set.
    std::uint64_t record(const ko::basic_string<char>& path, const ko::md5& digest, bool update) {
        auto it = idsByPath.find(path);
        if (it != idsByPath.end()) {
            if (update) entries[it->second - 1].digest = digest;
            return it->second;
        }
        entries.push_back({path, digest});
        const std::uint64_t id = entries.size();
        idsByPath.emplace(path, id);
        return id;
    }
};

ShadersFilesStorage::ShadersFilesStorage() : state_(std::make_unique<State>()) {}
ShadersFilesStorage::~ShadersFilesStorage() = default;

ShadersFilesStorage& ShadersFilesStorage::instance() {
    static ShadersFilesStorage storage;
    return storage;
}

std::uint64_t ShadersFilesStorage::add(const char* path, bool refresh) {
    if (!path || !*path) {
        ko_logf("HOST", 8, "ShadersFilesStorage::add: %s path", path ? "empty" : "null");
        return kInvalidId;
    }
    const ko::basic_string<char> normalized = ko::normalizePath(path, true);
    if (!refresh) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto it = state_->idsByPath.find(normalized);
        if (it != state_->idsByPath.end()) return it->second;
    }
    // The file is read outside the lock; a concurrent add of the same path records one of the
    // two reads, both of the current content.
    const ko::md5 digest = digestOfFile(normalized).value_or(ko::md5());
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->record(normalized, digest, true);
}

bool ShadersFilesStorage::checkAndAdd(const char* path, const ko::md5& digest, std::uint64_t& id) {
    if (!path || !*path) return false;
    const ko::basic_string<char> normalized = ko::normalizePath(path, true);
    const std::optional<ko::md5> current = digestOfFile(normalized);
    if (!current || *current != digest) return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    id = state_->record(normalized, *current, true);
    return true;
}

ko::basic_string<char> ShadersFilesStorage::get(std::uint64_t id, ko::md5& digest) {
    ko::basic_string<char> path;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (id == 0 || id > state_->entries.size()) {
            digest = ko::md5();
            return {};
        }
        path = state_->entries[id - 1].path;
        digest = state_->entries[id - 1].digest;
    }
    if (const std::optional<ko::md5> current = digestOfFile(path)) {
        digest = *current;
        std::lock_guard<std::mutex> lock(state_->mutex);
        // clear() may have run meanwhile; only the same record is updated.
        if (id <= state_->entries.size() && state_->entries[id - 1].path == path) {
            state_->entries[id - 1].digest = *current;
        }
    }
    return path;
}

void ShadersFilesStorage::clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->entries.clear();
    state_->idsByPath.clear();
}
