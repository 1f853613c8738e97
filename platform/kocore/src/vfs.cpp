#include "ko/vfs.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <system_error>

#include "ko/log.h"
#include "ko/test_control.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kChannel = "KOCORE";

struct Mount {
    kovfs::mount_id id = 0;
    ko::string point;  // "/" or "/a/b" (normalised, no trailing '/')
    fs::path root;     // canonical real directory
    ko::string tag;
    bool writable = false;
};

struct VfsState {
    std::mutex mutex;
    bool initialised = false;
    fs::path base;
    ko::vector<Mount> mounts;  // search order
    kovfs::mount_id nextId = 1;
    fs::path writeDir;
    bool writeDirIsBase = true;
    ko::vector<fs::path> writableRoots;
    std::deque<ko::string> texts;  // every write-directory text handed out; never freed
    const char* writeDirText = "";
    const char* writeDirTextNoSlash = "";
};

// Never destroyed: files may be read during static teardown of other libraries.
VfsState& vfs() {
    static VfsState* s = new VfsState;
    return *s;
}

void publishWriteDir(VfsState& s) {
    ko::string noSlash = s.writeDir.string();
    ko::string slash = noSlash;
    if (slash.empty() || slash.back() != '/') slash += '/';
    s.texts.push_back(slash);
    s.writeDirText = s.texts.back().c_str();
    s.texts.push_back(noSlash);
    s.writeDirTextNoSlash = s.texts.back().c_str();
}

// Caller holds the lock.
void ensureInit(VfsState& s) {
    if (s.initialised) return;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) cwd = "/";
    fs::path canon = fs::canonical(cwd, ec);
    s.base = ec ? cwd : canon;
    s.writeDir = s.base;
    s.writeDirIsBase = true;
    publishWriteDir(s);
    s.initialised = true;
}

// Normalises a virtual path to "/a/b"; false when it climbs above the root or holds ':'.
bool normalizeVirtual(const char* path, ko::string& out) {
    if (!path) return false;
    ko::vector<std::string_view> parts;
    std::string_view in(path);
    std::size_t i = 0;
    while (i < in.size()) {
        while (i < in.size() && (in[i] == '/' || in[i] == '\\')) ++i;
        std::size_t start = i;
        while (i < in.size() && in[i] != '/' && in[i] != '\\') ++i;
        if (i == start) break;
        std::string_view seg = in.substr(start, i - start);
        if (seg == ".") continue;
        if (seg == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            continue;
        }
        if (seg.find(':') != std::string_view::npos) return false;
        parts.push_back(seg);
    }
    out = "/";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out.append(parts[k]);
    }
    return true;
}

bool isWithin(const fs::path& p, const fs::path& root) {
    const ko::string& ps = p.native();
    const ko::string& rs = root.native();
    if (rs == "/") return !ps.empty() && ps[0] == '/';
    return ps == rs || (ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/');
}

// The part of vpath below the mount point, or false when the mount does not cover it.
bool relativeTo(const ko::string& vpath, const ko::string& point, ko::string& rel) {
    if (point == "/") {
        rel = vpath.substr(1);
        return true;
    }
    if (vpath == point) {
        rel.clear();
        return true;
    }
    if (vpath.size() > point.size() && vpath.compare(0, point.size(), point) == 0 && vpath[point.size()] == '/') {
        rel = vpath.substr(point.size() + 1);
        return true;
    }
    return false;
}

// The mounts in search order, the base directory last (as a mount of "/").
ko::vector<Mount> searchList() {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    ko::vector<Mount> list = s.mounts;
    Mount base;
    base.point = "/";
    base.root = s.base;
    list.push_back(base);
    return list;
}

struct Resolved {
    fs::path real;  // canonical
    bool directory = false;
};

// The real file or directory a virtual path stands for. Symbolic links may be followed only to
// places inside the mount's directory.
bool resolveRead(const char* path, Resolved& out) {
    ko::string vpath;
    if (!normalizeVirtual(path, vpath)) {
        if (path) ko_logf(kChannel, 16, "VFS: refused path '%s' (climbs above the root or names a drive)", path);
        return false;
    }
    for (const Mount& m : searchList()) {
        ko::string rel;
        if (!relativeTo(vpath, m.point, rel)) continue;
        fs::path candidate = rel.empty() ? m.root : m.root / rel;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) continue;
        fs::path canon = fs::canonical(candidate, ec);
        if (ec) continue;
        if (!isWithin(canon, m.root)) {
            ko_logf(kChannel, 16, "VFS: refused path '%s' (leads outside its mounted directory)", path);
            continue;
        }
        out.real = canon;
        out.directory = fs::is_directory(canon, ec);
        return true;
    }
    return false;
}

// True when a mount point lies below vpath (vpath is then a directory of the virtual tree).
bool isVirtualDirectory(const ko::string& vpath) {
    if (vpath == "/") return true;
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    for (const Mount& m : s.mounts) {
        ko::string rel;
        if (m.point != vpath && relativeTo(m.point, vpath, rel)) return true;
    }
    return false;
}

fs::path toRealPath(const char* path) {
    ko::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    fs::path rp(p);
    if (rp.is_relative()) {
        VfsState& s = vfs();
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureInit(s);
        rp = s.base / rp;
    }
    return rp.lexically_normal();
}

bool writeAllowed(const fs::path& canon) {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    if (isWithin(canon, s.base) || isWithin(canon, s.writeDir)) return true;
    for (const fs::path& r : s.writableRoots)
        if (isWithin(canon, r)) return true;
    return false;
}

enum class WriteUse { Create, Remove };

// The real path a change may be made at: through a writable mount for a virtual path, else a real
// path inside the allowed places. For Remove the last component is not followed when it is a
// link (the link itself goes).
bool resolveWrite(const char* path, WriteUse use, fs::path& out) {
    if (!path || !*path) return false;
    std::error_code ec;
    if (path[0] == '/' || path[0] == '\\') {
        ko::string vpath;
        if (normalizeVirtual(path, vpath)) {
            ko::vector<Mount> mounts;
            {
                VfsState& s = vfs();
                std::lock_guard<std::mutex> lock(s.mutex);
                ensureInit(s);
                mounts = s.mounts;
            }
            for (const Mount& m : mounts) {
                ko::string rel;
                if (!m.writable || m.point == "/" || !relativeTo(vpath, m.point, rel) || rel.empty()) continue;
                fs::path candidate = m.root / rel;
                fs::path checked = use == WriteUse::Remove
                                       ? fs::weakly_canonical(candidate.parent_path(), ec) / candidate.filename()
                                       : fs::weakly_canonical(candidate, ec);
                if (ec || !isWithin(checked, m.root)) continue;
                out = checked;
                return true;
            }
        }
    }
    fs::path real = toRealPath(path);
    fs::path name = real.filename();
    if (name.empty() || name == "." || name == "..") {
        real = real.parent_path();
        name = real.filename();
    }
    fs::path checked = use == WriteUse::Remove ? fs::weakly_canonical(real.parent_path(), ec) / name
                                               : fs::weakly_canonical(real, ec);
    if (ec || !writeAllowed(checked)) {
        ko_logf(kChannel, 8, "VFS: refused to change '%s' (outside the writable directories)", path);
        return false;
    }
    out = checked;
    return true;
}

}  // namespace

// An open file of the VFS (also the handle of the VFS_* functions).
struct VFS_FILE final : kovfs::IFile {
    VFS_FILE(std::FILE* f, bool writable) : file(f), writable(writable) {}
    std::int64_t read(void* buffer, std::uint64_t size) override {
        if (!buffer && size) return -1;
        std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(size), file);
        if (n < size && std::ferror(file)) return -1;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t write(const void* buffer, std::uint64_t size) override {
        if (!writable || (!buffer && size)) return -1;
        std::size_t n = std::fwrite(buffer, 1, static_cast<std::size_t>(size), file);
        if (n < size) return n ? static_cast<std::int64_t>(n) : -1;
        return static_cast<std::int64_t>(n);
    }
    void close() override {
        std::fclose(file);
        delete this;
    }
    std::int64_t size() override {
        std::fflush(file);
        struct ::stat st {};
        if (::fstat(fileno(file), &st) != 0) return -1;
        return static_cast<std::int64_t>(st.st_size);
    }
    std::int64_t tell() override { return static_cast<std::int64_t>(::ftello(file)); }
    bool seek(std::uint64_t position) override { return ::fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0; }

    std::FILE* file;
    bool writable;

private:
    ~VFS_FILE() override = default;
};

namespace kovfs {

ko::Ptr<MemBuffer, IBuffer::Deleter> MemBuffer::create(std::size_t size) {
    void* mem = std::calloc(size ? size : 1, 1);
    if (!mem) {
        ko_logf(kChannel, 8, "MemBuffer: out of memory for %zu bytes", size);
        return {};
    }
    auto* b = new (std::nothrow) MemBuffer;
    if (!b) {
        std::free(mem);
        return {};
    }
    b->data_ = mem;
    b->size_ = size;
    return ko::Ptr<MemBuffer, IBuffer::Deleter>(b);
}

void MemBuffer::destroy() { delete this; }

bool MemBuffer::truncate(std::size_t size) {
    if (size > size_) return false;
    size_ = size;
    return true;
}

MemBuffer::~MemBuffer() { std::free(data_); }

mount_id mount(const char* realDir, const char* mountPoint, bool append, const char* tag, bool writable) {
    if (!realDir || !*realDir) return INVALID_MOUNT;
    ko::string point;
    if (!normalizeVirtual(mountPoint ? mountPoint : "/", point)) {
        ko_logf(kChannel, 8, "VFS: bad mount point '%s'", mountPoint);
        return INVALID_MOUNT;
    }
    std::error_code ec;
    fs::path root = fs::canonical(toRealPath(realDir), ec);
    if (ec || !fs::is_directory(root, ec)) {
        ko_logf(kChannel, 16, "VFS: cannot mount '%s': not a directory", realDir);
        return INVALID_MOUNT;
    }
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    Mount m;
    m.id = s.nextId++;
    m.point = point;
    m.root = root;
    m.tag = tag ? tag : "";
    m.writable = writable;
    if (writable) s.writableRoots.push_back(root);
    if (append)
        s.mounts.push_back(m);
    else
        s.mounts.insert(s.mounts.begin(), m);
    return m.id;
}

bool unmount(mount_id id) {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.mounts.begin(); it != s.mounts.end(); ++it) {
        if (it->id == id) {
            s.mounts.erase(it);
            return true;
        }
    }
    return false;
}

int unmount_by_tag(const char* tag) {
    if (!tag) return 0;
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    int n = 0;
    for (auto it = s.mounts.begin(); it != s.mounts.end();) {
        if (it->tag == tag) {
            it = s.mounts.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

bool exists(const char* path) {
    Resolved r;
    if (resolveRead(path, r)) return true;
    ko::string vpath;
    return normalizeVirtual(path, vpath) && isVirtualDirectory(vpath);
}

bool is_directory(const char* path) {
    Resolved r;
    if (resolveRead(path, r)) return r.directory;
    ko::string vpath;
    return normalizeVirtual(path, vpath) && isVirtualDirectory(vpath);
}

bool stat(const char* path, Stat& out) {
    Resolved r;
    if (!resolveRead(path, r)) return false;
    struct ::stat st {};
    if (::stat(r.real.c_str(), &st) != 0) return false;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modTime = st.st_mtime > 0 ? static_cast<std::uint64_t>(st.st_mtime) : 0;
    out.isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool stat(const char* path, Stat* out) { return out && stat(path, *out); }

bool get_real_dir(const char* path, ko::basic_string<char>& out) {
    Resolved r;
    if (!resolveRead(path, r)) return false;
    out = r.directory ? r.real.string() : r.real.parent_path().string();
    return true;
}

ko::basic_string<char> get_real_dir(const char* path) {
    ko::string out;
    get_real_dir(path, out);
    return out;
}

ko::Ptr<IBuffer, IBuffer::Deleter> read_file(const char* path, bool nullTerminate) {
    Resolved r;
    if (!resolveRead(path, r) || r.directory) return {};
    std::FILE* f = std::fopen(r.real.c_str(), "rb");
    if (!f) return {};
    struct ::stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return {};
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    auto buffer = MemBuffer::create(size + (nullTerminate ? 1 : 0));
    if (!buffer) {
        std::fclose(f);
        return {};
    }
    std::size_t got = size ? std::fread(buffer->data(), 1, size, f) : 0;
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || got != size) {
        ko_logf(kChannel, 8, "VFS: failed to read '%s'", path);
        return {};
    }
    if (nullTerminate) {
        static_cast<char*>(buffer->data())[size] = '\0';
        buffer->truncate(size);  // the terminator stays in memory, outside size()
    }
    ko::Ptr<IBuffer, IBuffer::Deleter> result(buffer);
    return result;
}

IFile* open(const char* path, int mode, bool append) {
    if (mode == OPEN_READ) {
        Resolved r;
        if (!resolveRead(path, r) || r.directory) return nullptr;
        std::FILE* f = std::fopen(r.real.c_str(), "rb");
        return f ? new VFS_FILE(f, false) : nullptr;
    }
    if (mode == OPEN_WRITE) {
        fs::path real;
        if (!resolveWrite(path, WriteUse::Create, real)) return nullptr;
        std::error_code ec;
        if (fs::is_directory(real, ec)) return nullptr;
        std::FILE* f = std::fopen(real.c_str(), append ? "ab" : "wb");
        return f ? new VFS_FILE(f, true) : nullptr;
    }
    ko_logf(kChannel, 8, "VFS: bad open mode %d for '%s'", mode, path ? path : "(null)");
    return nullptr;
}

ko::vector<ko::basic_string<char>> list(const char* directory) {
    ko::vector<ko::string> result;
    ko::string vdir;
    if (!normalizeVirtual(directory, vdir)) return result;
    std::set<ko::string> names;
    ko::vector<Mount> mounts = searchList();
    for (const Mount& m : mounts) {
        ko::string rel;
        if (relativeTo(vdir, m.point, rel)) {
            std::error_code ec;
            fs::path dir = rel.empty() ? m.root : fs::canonical(m.root / rel, ec);
            if (ec || !isWithin(dir, m.root) || !fs::is_directory(dir, ec)) continue;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                const fs::directory_entry& e = *it;
                std::error_code ec2;
                if (e.is_symlink(ec2)) {
                    fs::path target = fs::canonical(e.path(), ec2);
                    if (ec2 || !isWithin(target, m.root)) continue;
                }
                names.insert(e.path().filename().string());
            }
        } else if (relativeTo(m.point, vdir, rel) && !rel.empty()) {
            // A mount point further down shows as a directory here.
            names.insert(rel.substr(0, rel.find('/')));
        }
    }
    result.assign(names.begin(), names.end());
    return result;
}

void enumerate(const char* directory, EnumerateCallback callback, void* context) {
    if (!callback) return;
    ko::string vdir;
    if (!normalizeVirtual(directory, vdir)) return;
    for (const ko::string& name : list(directory)) callback(context, vdir.c_str(), name.c_str());
}

bool set_write_dir(const char* realDir) {
    if (!realDir || !*realDir) return false;
    fs::path p = toRealPath(realDir);
    std::error_code ec;
    fs::create_directories(p, ec);
    fs::path canon = fs::canonical(p, ec);
    if (ec || !fs::is_directory(canon, ec)) {
        ko_logf(kChannel, 8, "VFS: cannot use '%s' as the write directory", realDir);
        return false;
    }
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    s.writeDir = canon;
    s.writeDirIsBase = false;
    publishWriteDir(s);
    return true;
}

}  // namespace kovfs

extern "C" {

VFS_FILE* VFS_open_read(const char* path) { return static_cast<VFS_FILE*>(kovfs::open(path, kovfs::OPEN_READ)); }
VFS_FILE* VFS_open_write(const char* path) { return static_cast<VFS_FILE*>(kovfs::open(path, kovfs::OPEN_WRITE)); }
std::int64_t VFS_getsize(VFS_FILE* file) { return file ? file->size() : -1; }
std::int64_t VFS_read(VFS_FILE* file, void* buffer, std::uint64_t size) { return file ? file->read(buffer, size) : -1; }
std::int64_t VFS_write(VFS_FILE* file, const void* buffer, std::uint64_t size) {
    return file ? file->write(buffer, size) : -1;
}
void VFS_close(VFS_FILE* file) {
    if (file) file->close();
}
int VFS_exists(const char* path) { return kovfs::exists(path) ? 1 : 0; }
unsigned long VFS_get_mod_time(const char* path) {
    kovfs::Stat st;
    return kovfs::stat(path, st) ? static_cast<unsigned long>(st.modTime) : 0ul;
}
const char* VFS_get_writedir(void) {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    return s.writeDirText;
}
const char* VFS_get_write_dir_vorn(void) {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    return s.writeDirTextNoSlash;
}
int VFS_mkdir(const char* realDir) {
    // Creating directories destroys nothing, so it is allowed anywhere (a configured cache
    // directory is made before it is mounted writable); files inside still need a writable place.
    if (!realDir || !*realDir) return 0;
    std::error_code ec;
    fs::path real = fs::weakly_canonical(toRealPath(realDir), ec);
    if (ec) return 0;
    fs::create_directories(real, ec);
    return fs::is_directory(real, ec) ? 1 : 0;
}
int VFS_remove(const char* realPath) {
    fs::path real;
    if (!resolveWrite(realPath, WriteUse::Remove, real)) return 0;
    {
        VfsState& s = vfs();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (real == s.base || real == s.writeDir) return 0;
    }
    std::error_code ec;
    return fs::remove(real, ec) ? 1 : 0;
}

}  // extern "C"

namespace ko::test {

bool setVfsBaseDir(const char* realDir) {
    if (!realDir) return false;
    std::error_code ec;
    fs::path canon = fs::canonical(realDir, ec);
    if (ec || !fs::is_directory(canon, ec)) return false;
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    s.base = canon;
    if (s.writeDirIsBase) {
        s.writeDir = canon;
        publishWriteDir(s);
    }
    return true;
}

ko::string vfsBaseDir() {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    return s.base.string();
}

void resetVfs() {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    s.mounts.clear();
    s.writableRoots.clear();
    s.writeDir = s.base;
    s.writeDirIsBase = true;
    publishWriteDir(s);
}

}  // namespace ko::test
