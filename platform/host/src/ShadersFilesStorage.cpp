#include "RenderAPI/ShadersFilesStorage.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ko/log.h"
#include "ko/string.h"
#include "ko/vfs.h"

namespace {

// The digest of the file's bytes, or nothing when it cannot be read through the virtual file
// system nor from the operating system's file system.
std::optional<ko::md5> digestOfFile(const ko::basic_string<char>& path) {
    if (kovfs::BufferPtr buffer = kovfs::read_file(path.c_str(), false)) {
        return ko::md5(buffer->data(), buffer->size());
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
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
