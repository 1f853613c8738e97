#include "Shaders/DX11ShaderBinaries.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Common/Log.h"
#include "RenderAPI/ShadersFilesStorage.h"
#include "Shaders/DX11ShaderManager.h"
#include "Shaders/IncludesProvider.h"
#include "ko/md5.h"

namespace RenderAPI {

namespace {

constexpr char kCacheMount[] = "/shaders_cache";

ko::basic_string<char> joinPath(const ko::basic_string<char>& dir, const ko::basic_string<char>& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// Reads little-endian fields from a file, refusing any length that runs past its end. The file is
// read in pieces of up to kPiece bytes: a whole cache file of a small effect in one read, the
// fields of a larger one from its first piece and the rest of the effect bytes straight into
// their buffer.
class FieldReader {
public:
    static constexpr std::uint64_t kPiece = 64 * 1024;

    // The file is read from its current position, which opening leaves at the start.
    explicit FieldReader(kovfs::IFile& file) : file_(file) {
        const std::int64_t size = file.size();
        left_ = size > 0 ? std::uint64_t(size) : 0;
    }
    bool bytes(void* out, std::uint64_t n) {
        if (n > left_) return false;
        if (n == 0) return true;
        auto* to = static_cast<unsigned char*>(out);
        const std::uint64_t held = std::uint64_t(piece_.size()) - at_;
        if (n > held && held > 0) {
            std::memcpy(to, piece_.data() + at_, held);
            to += held;
            n -= held;
            left_ -= held;
            at_ = piece_.size();
        }
        if (at_ == piece_.size()) {
            // A large remainder goes straight to its destination; a small one refills the piece.
            if (n >= kPiece) {
                if (file_.read(to, n) != std::int64_t(n)) return fail();
                left_ -= n;
                return true;
            }
            if (!refill(n)) return fail();
        }
        std::memcpy(to, piece_.data() + at_, n);
        at_ += n;
        left_ -= n;
        return true;
    }
    template <class T>
    bool value(T& out) {
        unsigned char raw[sizeof(T)];
        if (!bytes(raw, sizeof(T))) return false;
        out = 0;
        for (std::size_t i = sizeof(T); i-- > 0;) out = T((std::uint64_t(out) << 8) | raw[i]);
        return true;
    }
    // A u32 length followed by that many bytes.
    bool text(ko::basic_string<char>& out) {
        std::uint32_t n = 0;
        if (!value(n) || n > left_) return false;
        out.resize(n);
        return bytes(out.data(), n);
    }
    std::uint64_t left() const { return left_; }

private:
    // The next piece: as much of what is left as fits, at least the `need` bytes asked for.
    bool refill(std::uint64_t need) {
        const std::uint64_t want = std::min<std::uint64_t>(std::max(need, kPiece), left_);
        piece_.resize(want);
        at_ = 0;
        const std::int64_t got = file_.read(piece_.data(), want);
        if (got < std::int64_t(need)) return false;
        piece_.resize(std::size_t(got));
        return true;
    }
    // A short or failed read: the file ended early (it shrank while it was read).
    bool fail() {
        left_ = 0;
        return false;
    }

    kovfs::IFile& file_;
    std::uint64_t left_ = 0;  // bytes of the file not yet handed out
    ko::vector<unsigned char> piece_;
    std::size_t at_ = 0;  // the next byte of piece_ to hand out
};

class FieldWriter {
public:
    explicit FieldWriter(kovfs::IFile& file) : file_(file) {}
    void bytes(const void* data, std::uint64_t n) {
        if (ok_ && n) ok_ = file_.write(data, n) == std::int64_t(n);
    }
    template <class T>
    void value(T v) {
        unsigned char raw[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) raw[i] = static_cast<unsigned char>(std::uint64_t(v) >> (8 * i));
        bytes(raw, sizeof(T));
    }
    void text(const ko::basic_string<char>& s) {
        value(std::uint32_t(s.size()));
        bytes(s.data(), s.size());
    }
    bool ok() const { return ok_; }

private:
    kovfs::IFile& file_;
    bool ok_ = true;
};

// The file system's own path of a real directory (absolute, links resolved, relative names taken
// from the file system's base directory as mounts take them), or "" when it cannot be mounted. A
// read-only mount at a point of its own asks the file system, so nothing that others mounted
// answers instead.
ko::basic_string<char> realDirectoryOf(const char* dir) {
    constexpr char kProbeMount[] = "/shaders_cache_dir_identity";
    const kovfs::mount_id probe = kovfs::mount(dir, kProbeMount, false, nullptr, false);
    if (probe == kovfs::INVALID_MOUNT) return {};
    ko::basic_string<char> real;
    kovfs::get_real_dir(kProbeMount, real);
    kovfs::unmount(probe);
    return real;
}

struct Listing {
    ko::vector<ko::basic_string<char>> paths;
};

void collectCacheFile(void* context, const char* directory, const char* fileName) {
    if (DX11ShaderBinaries::isShaderCacheFileName(fileName))
        static_cast<Listing*>(context)->paths.push_back(joinPath(directory, fileName));
}

}  // namespace

ShaderBinary::ReadResult ShaderBinary::read(kovfs::IFile& file, const ShaderBinaryTable& known,
                                            CheckedSources* checked) {
    FieldReader in(file);
    std::uint16_t version = 0;
    if (!in.value(version) || version != kVersion) return ReadResult::Rejected;
    if (!in.text(key) || known.contains(key)) return ReadResult::Rejected;
    if (owner && !owner->macrosMatchKey(key)) return ReadResult::Rejected;

    dependencyIds.clear();
    std::uint32_t count = 0;
    if (!in.value(count)) return ReadResult::Rejected;
    // Each dependency takes at least a length and a digest: a count the file cannot hold is
    // refused before anything is reserved.
    if (std::uint64_t(count) * 20 > in.left()) return ReadResult::Rejected;
    dependencyIds.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ko::basic_string<char> path;
        unsigned char digestBytes[16];
        if (!in.text(path) || !in.bytes(digestBytes, sizeof(digestBytes))) return ReadResult::Rejected;
        ko::md5 digest;
        std::memcpy(&digest, digestBytes, sizeof(digestBytes));
        std::uint64_t id = ShadersFilesStorage::kInvalidId;
        const CheckedSource* earlier = nullptr;
        if (checked) {
            const auto it = checked->find(path);
            if (it != checked->end()) earlier = &it->second;
        }
        const bool current = earlier ? earlier->digest == digest
                                     : ShadersFilesStorage::instance().checkAndAdd(path.c_str(), digest, id);
        if (!current) {
            logMessage(kLogChannel, kLogWarning, "Shader %s is outdated as file %s is modified.", key.c_str(),
                       path.c_str());
            return ReadResult::Rejected;
        }
        if (earlier)
            id = earlier->id;
        else if (checked)
            checked->emplace(path, CheckedSource{digest, id});
        dependencyIds.push_back(id);
    }

    std::uint32_t size = 0;
    if (!in.value(size)) return ReadResult::Rejected;
    if (size > in.left()) {
        logMessage(kLogChannel, kLogWarning, "Shader %s is broken.", key.c_str());
        return ReadResult::Rejected;
    }
    auto buffer = kovfs::MemBuffer::create(size);
    if (!buffer || !in.bytes(buffer->data(), size)) {
        logMessage(kLogChannel, kLogWarning, "Shader %s is broken.", key.c_str());
        return ReadResult::Rejected;
    }
    blob = buffer;
    return ReadResult::Accepted;
}

DX11ShaderBinaries::DX11ShaderBinaries(DX11ShaderManager* owner) : owner(owner) {}

bool DX11ShaderBinaries::isShaderCacheFileName(const char* name) {
    if (!name) return false;
    const std::size_t n = std::strlen(name);
    if (n < 36) return false;
    const char* ext = name + n - 4;
    return ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'f' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 'x' &&
           std::tolower(static_cast<unsigned char>(ext[3])) == 'o';
}

void DX11ShaderBinaries::addCacheDir(const char* dir, bool readOnly) {
    // An empty name would stand for the base directory itself, whose failed cache files a load
    // deletes: refused like a missing one.
    if (!dir || !*dir) {
        logMessage(kLogChannel, kLogFailure, "DX11ShaderBinaries::addCacheDir: no directory given");
        return;
    }
    const ko::basic_string<char> normalized = makeNormalizedPath(dir);
    for (const auto& known : cacheDirs)
        if (known == normalized) return;
    cacheDirs.push_back(normalized);
    if (!readOnly) VFS_mkdir(dir);
    // Another spelling of a directory loaded before would load its files again, find every key
    // already known and delete them all as duplicates.
    const ko::basic_string<char> realDir = realDirectoryOf(dir);
    if (realDir.empty()) return;  // not there (or not a directory): nothing to load
    for (const auto& known : cacheRealDirs)
        if (known == realDir) return;
    cacheRealDirs.push_back(realDir);
    loadCache(dir, realDir, readOnly);
}

void DX11ShaderBinaries::loadCache(const char* dir, const ko::basic_string<char>& realDir, bool readOnly) {
    // Deleting is allowed only inside the directory being loaded (`realDir`, the file system's
    // own path of `dir`): another mount at the same point may answer for a name.
    const kovfs::mount_id mount = kovfs::mount(dir, kCacheMount, true, nullptr, true);
    if (mount == kovfs::INVALID_MOUNT) return;
    if (!readOnly) writeDir = dir;
    logMessage(kLogChannel, kLogTrace, "DX11ShaderBinaries::loadCache %s", dir);

    Listing listing;
    listing.paths.reserve(64);
    kovfs::enumerate(kCacheMount, collectCacheFile, &listing);

    int loaded = 0;
    ko::vector<ko::basic_string<char>> failed;
    ShaderBinary record;
    CheckedSources checked;
    for (const auto& path : listing.paths) {
        kovfs::IFile* file = kovfs::open(path.c_str(), kovfs::OPEN_READ, false);
        if (!file) {
            failed.push_back(path);
            continue;
        }
        record.owner = owner;
        const bool ok = record.read(*file, binaries, &checked) == ShaderBinary::ReadResult::Accepted;
        file->close();
        if (ok) {
            ++loaded;
            binaries.put(std::move(record));
            record = ShaderBinary();
        } else {
            failed.push_back(path);
        }
    }

    if (!readOnly) {
        for (const auto& path : failed) {
            const ko::basic_string<char> fileDir = kovfs::get_real_dir(path.c_str());
            if (fileDir.empty() || fileDir != realDir) continue;
            VFS_remove(joinPath(fileDir, ko::extractFileName(path)).c_str());
        }
    }
    kovfs::unmount(mount);
    logMessage(kLogChannel, kLogTrace, "DX11ShaderBinaries::loadCache done. Loaded %d/%d.", loaded,
               int(listing.paths.size()));
}

ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> DX11ShaderBinaries::find(const ko::basic_string<char>& key) {
    auto blob = binaries.findBlob(key);
    if (!blob) logMessage(kLogChannel, kLogFailure, "Can't find precompiled shader %s.", key.c_str());
    return blob;
}

ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> DX11ShaderBinaries::add(
    const ko::basic_string<char>& key, const ko::vector<ko::basic_string<char>>& dependencies, const void* code,
    std::uint32_t size) {
    // The bytes are copied before the map is touched: an entry without a blob would make a later
    // cache file of the same key count as a duplicate.
    auto blob = kovfs::MemBuffer::create(size);
    if (!blob) {
        logMessage(kLogChannel, kLogFailure, "Out of memory when trying to allocate %ld bytes.", long(size));
        return {};
    }
    if (size) std::memcpy(blob->data(), code, size);

    ShaderBinary& entry = binaries.obtain(key);
    entry.owner = owner;
    entry.dependencyIds.clear();
    for (const auto& path : dependencies) entry.dependencyIds.push_back(ShadersFilesStorage::instance().add(path.c_str(), true));
    binaries.setBlob(entry, blob);

    const ko::basic_string<char> path = joinPath(writeDir, ko::md5(key.data(), key.size()).str() + ".fxo");
    if (kovfs::IFile* file = kovfs::open(path.c_str(), kovfs::OPEN_WRITE, false)) {
        FieldWriter out(*file);
        out.value(ShaderBinary::kVersion);
        out.text(key);
        out.value(std::uint32_t(entry.dependencyIds.size()));
        for (std::uint64_t id : entry.dependencyIds) {
            ko::md5 digest;
            out.text(ShadersFilesStorage::instance().get(id, digest));
            out.bytes(digest.data(), ko::md5::size());
        }
        out.value(size);
        out.bytes(code, size);
        file->close();
        if (!out.ok())
            logMessage(kLogChannel, kLogFailure, "DX11ShaderBinaries: writing %s failed; the entry stays in memory",
                       path.c_str());
    }
    return entry.blob;
}

}  // namespace RenderAPI
