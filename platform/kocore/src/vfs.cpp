#include "ko/vfs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>

#include "ko/log.h"
#include "ko/test_control.h"
#include "vfs_os.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kChannel = "KOCORE";
constexpr int kMaxLinks = 40;  // symbolic links followed in one resolution, as the kernel allows

using kovfs_os::Handle;
using kovfs_os::Info;
using kovfs_os::Type;

// Real paths in one form on every system: '/' separators.
ko::string generic(const fs::path& p) { return p.generic_string(); }

// A directory the VFS works beneath: a handle held open for as long as it is in use, and the
// canonical path it had when it was opened. Every file is opened relative to the handle with
// each step checked (see walkBeneath), so links, renames and races cannot lead outside.
struct Root {
    Handle fd;
    ko::string path;  // canonical, generic form, no trailing '/'
};
using RootPtr = std::shared_ptr<const Root>;

struct Mount {
    kovfs::mount_id id = 0;
    ko::string point;  // "/" or "/a/b" (normalised, no trailing '/')
    RootPtr root;
    ko::string tag;
    bool writable = false;
};

struct VfsState {
    std::mutex mutex;
    bool initialised = false;
    RootPtr base;  // set only by the host; mounted at "/" (searched last) while set
    ko::vector<Mount> mounts;  // search order
    kovfs::mount_id nextId = 1;
    RootPtr writeDir;  // may be null: no write directory
    bool writeDirIsBase = true;
    ko::vector<RootPtr> writableRoots;
    std::deque<ko::string> texts;  // every write-directory text handed out; never freed
    const char* writeDirText = "";
    const char* writeDirTextNoSlash = "";
};

// Never destroyed: files may be read during static teardown of other libraries.
VfsState& vfs() {
    static VfsState* s = new VfsState;
    return *s;
}

// Opens a real directory as a root; null (with the reason in `why`) when it is not a directory
// or is "/" and `refuseSlash` is set (a root of "/" would confine nothing).
RootPtr openRoot(const fs::path& dir, bool refuseSlash, const char** why) {
    Handle fd;
    std::string canonical;
    if (const int err = kovfs_os::openDirectory(dir.string(), fd, canonical)) {
        *why = err == ENOENT || err == ENOTDIR ? "not a directory" : "cannot be opened";
        return nullptr;
    }
    const fs::path canon(canonical);
    if (refuseSlash && canon == canon.root_path()) {
        *why = "the whole file system cannot be a writable place";
        return nullptr;
    }
    auto root = std::make_shared<Root>();
    root->fd = std::move(fd);
    root->path = generic(canon);
    return root;
}

void publishWriteDir(VfsState& s) {
    ko::string noSlash = s.writeDir ? s.writeDir->path : ko::string();
    ko::string slash = noSlash;
    if (!slash.empty()) slash += '/';
    s.texts.push_back(slash);
    s.writeDirText = s.texts.back().c_str();
    s.texts.push_back(noSlash);
    s.writeDirTextNoSlash = s.texts.back().c_str();
}

// Caller holds the lock. Nothing is mounted until the host mounts it; the write directory starts
// as the current directory (unless that is "/").
void ensureInit(VfsState& s) {
    if (s.initialised) return;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    const char* why = nullptr;
    if (!ec) s.writeDir = openRoot(cwd, true, &why);
    s.writeDirIsBase = true;
    publishWriteDir(s);
    s.initialised = true;
}

// Normalises a virtual path to "/a/b"; false when it climbs above the root or holds ':' or NUL.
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

// The part of an absolute real path below a root's path, or false when it is not below it.
bool beneathPath(const ko::string& real, const ko::string& rootPath, ko::string& rel) {
    if (real == rootPath) {
        rel.clear();
        return true;
    }
    if (real.size() > rootPath.size() && real.compare(0, rootPath.size(), rootPath) == 0 &&
        real[rootPath.size()] == '/') {
        rel = real.substr(rootPath.size() + 1);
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
    if (s.base) {
        Mount base;
        base.point = "/";
        base.root = s.base;
        list.push_back(base);
    }
    return list;
}

void pushComponents(std::deque<ko::string>& pending, std::string_view path) {
    ko::vector<ko::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > i) parts.emplace_back(path.substr(i, slash - i));
        i = slash + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_front(*it);
}

enum class Want { Any, Directory, File };

struct Found {
    Handle fd;  // the entry itself for Any and Directory; open for reading for File
    Info st;
    ko::string rel;  // where it lies beneath the root ("" for the root itself)
};

// Resolves `rel` beneath the root one component at a time, each opened relative to the directory
// before it with O_NOFOLLOW. A symbolic link is read and its target resolved the same way: a
// relative target from the link's directory, an absolute one only when it names a place inside
// the root's path; ".." never climbs above the root. So nothing outside the root is ever opened,
// whatever the links say or however they change meanwhile. For Want::File the end must be a
// regular file: it is opened for reading (non-blocking, so a FIFO put there between the check
// and the open cannot block) and checked again on the open handle. 0 or an errno value: EXDEV
// for a path leading outside, EINVAL for a File that is not a regular file.
// The directories above the last name of `rel` are first opened in one step where the system can
// (openDirectoryBeneath: no link and no climb on the way); only a path with a link on the way, or
// a system without that call, is walked entry by entry from the root. Nothing is kept from one
// call to the next, so a directory replaced meanwhile (by another one, or by a link) is met as it
// is now.
int walkBeneath(const Root& root, std::string_view rel, Want want, Found& out) {
    std::deque<ko::string> pending;
    pushComponents(pending, rel);
    ko::vector<Handle> dirs;  // the directories entered below the root
    ko::vector<std::size_t> spans;  // how many of `names` each of `dirs` stands for
    ko::vector<ko::string> names;
    if (pending.size() > 1 && std::none_of(pending.begin(), pending.end(), [](const ko::string& n) {
            return n == "." || n == "..";
        })) {
        const std::size_t above = pending.size() - 1;
        std::string dirPart;
        for (std::size_t i = 0; i < above; ++i) {
            if (i) dirPart += '/';
            dirPart += pending[i];
        }
        Handle dir;
        const int err = kovfs_os::openDirectoryBeneath(root.fd, dirPart, dir);
        if (err == ENOENT || err == ENOTDIR) return err;
        if (err == 0) {
            dirs.push_back(std::move(dir));
            spans.push_back(above);
            for (std::size_t i = 0; i < above; ++i) {
                names.push_back(std::move(pending.front()));
                pending.pop_front();
            }
        }
    }
    int links = 0;
    auto current = [&]() -> const Handle& { return dirs.empty() ? root.fd : dirs.back(); };
    auto joined = [&](const ko::string* last) {
        ko::string r;
        for (const ko::string& n : names) {
            if (!r.empty()) r += '/';
            r += n;
        }
        if (last) {
            if (!r.empty()) r += '/';
            r += *last;
        }
        return r;
    };
    while (!pending.empty()) {
        ko::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (names.empty()) return EXDEV;
            names.pop_back();
            // A directory opened in one step stands for several names: the ones left of it are
            // walked again from the directory before it.
            const std::size_t span = spans.back();
            dirs.pop_back();
            spans.pop_back();
            for (std::size_t i = 1; i < span; ++i) {
                pending.push_front(std::move(names.back()));
                names.pop_back();
            }
            continue;
        }
        Handle fd;
        Info st;
        if (const int err = kovfs_os::openEntry(current(), name, fd, st)) return err;
        if (st.type == Type::Link) {
            if (++links > kMaxLinks) return ELOOP;
            std::string t;
            bool absolute = false;
            if (const int err = kovfs_os::readLink(fd, t, absolute)) return err;
            if (absolute) {
                ko::string inside;
                if (!beneathPath(generic(fs::path(t).lexically_normal()), root.path, inside)) return EXDEV;
                dirs.clear();
                spans.clear();
                names.clear();
                pushComponents(pending, inside);
            } else {
                pushComponents(pending, t);
            }
            continue;
        }
        const bool last = pending.empty();
        const bool isDirectory = st.type == Type::Directory;
        if (isDirectory && !last) {
            dirs.push_back(std::move(fd));
            spans.push_back(1);
            names.push_back(std::move(name));
            continue;
        }
        if (!last) return ENOTDIR;
        if (want == Want::Directory && !isDirectory) return ENOTDIR;
        if (want == Want::File) {
            if (isDirectory) return EISDIR;
            if (st.type != Type::Regular) return EINVAL;
            Handle file;
            if (kovfs_os::reopenForRead(fd, file) != 0) {
                Info opened;
                const int err = kovfs_os::openForRead(current(), name, file, opened);
                if (err) return err;
                // Replaced between the two opens: not the file that was checked.
                if (opened.device != st.device || opened.file != st.file) return EINVAL;
                st = opened;
            }
            fd = std::move(file);
        }
        out.fd = std::move(fd);
        out.st = st;
        out.rel = joined(&name);
        return 0;
    }
    // The path ends at a directory already entered (or the root).
    if (want == Want::File) return EISDIR;
    Handle fd;
    if (const int err = kovfs_os::openSelf(current(), fd, out.st)) return err;
    out.fd = std::move(fd);
    out.rel = joined(nullptr);
    return 0;
}

struct Resolved {
    Found found;
    RootPtr root;
};

// The real file or directory a virtual path stands for, through the mounts in search order.
bool resolveRead(const char* path, Want want, Resolved& out) {
    ko::string vpath;
    if (!normalizeVirtual(path, vpath)) {
        if (path) ko_logf(kChannel, 16, "VFS: refused path '%s' (climbs above the root or names a drive)", path);
        return false;
    }
    for (const Mount& m : searchList()) {
        ko::string rel;
        if (!relativeTo(vpath, m.point, rel)) continue;
        Found found;
        const int err = walkBeneath(*m.root, rel, want, found);
        if (err == EXDEV) {
            ko_logf(kChannel, 16, "VFS: refused path '%s' (leads outside its mounted directory)", path);
            continue;
        }
        // The first mount that has the name decides: a directory or a FIFO there is not
        // overlaid by a later mount's file.
        if (err == EISDIR) return false;
        if (err == EINVAL) {
            ko_logf(kChannel, 8, "VFS: refused to read '%s' (not a regular file)", path);
            return false;
        }
        if (err != 0) continue;
        out.found = std::move(found);
        out.root = m.root;
        return true;
    }
    return false;
}

// True when a mount point lies below vpath (vpath is then a directory of the virtual tree).
bool isVirtualDirectory(const ko::string& vpath) {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    if (vpath == "/") return true;
    for (const Mount& m : s.mounts) {
        ko::string rel;
        if (m.point != vpath && relativeTo(m.point, vpath, rel)) return true;
    }
    return false;
}

// A real path made absolute (relative ones from the base directory when one is set, else from the
// current directory) and lexically normal.
fs::path toRealPath(const char* path) {
    ko::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    fs::path rp(p);
    if (rp.is_relative()) {
        VfsState& s = vfs();
        std::unique_lock<std::mutex> lock(s.mutex);
        ensureInit(s);
        if (s.base) {
            rp = fs::path(s.base->path) / rp;
        } else {
            lock.unlock();
            std::error_code ec;
            rp = fs::current_path(ec) / rp;
        }
    }
    return rp.lexically_normal();
}

// The places files may be changed in: the base directory, the write directory, writable mounts.
ko::vector<RootPtr> writableRoots() {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    ko::vector<RootPtr> roots;
    if (s.base) roots.push_back(s.base);
    if (s.writeDir) roots.push_back(s.writeDir);
    roots.insert(roots.end(), s.writableRoots.begin(), s.writableRoots.end());
    return roots;
}

// The root among `roots` that holds a real path, and the path beneath it. Lexically first; then
// with the links above the last name resolved, for a path that reaches a root through a link
// (whatever is found, the walk beneath the root still checks every step).
bool placeRealPath(const fs::path& real, const ko::vector<RootPtr>& roots, RootPtr& root, ko::string& rel) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        fs::path candidate = real;
        if (attempt == 1) {
            std::error_code ec;
            fs::path parent = fs::weakly_canonical(real.parent_path(), ec);
            if (ec) return false;
            candidate = parent / real.filename();
        }
        for (const RootPtr& r : roots) {
            if (beneathPath(generic(candidate), r->path, rel)) {
                root = r;
                return true;
            }
        }
    }
    return false;
}

struct WriteTarget {
    RootPtr root;
    ko::string dir;   // the parent directory beneath the root ("" for the root)
    ko::string name;  // the entry to create, truncate or remove
};

bool splitTarget(RootPtr root, const ko::string& rel, WriteTarget& out) {
    if (rel.empty()) return false;  // the root itself is never written or removed
    const std::size_t slash = rel.rfind('/');
    out.root = std::move(root);
    out.dir = slash == ko::string::npos ? ko::string() : rel.substr(0, slash);
    out.name = slash == ko::string::npos ? rel : rel.substr(slash + 1);
    return !out.name.empty() && out.name != "." && out.name != "..";
}

void refusedOutside(const char* path) {
    ko_logf(kChannel, 8, "VFS: refused to change '%s' (outside the writable directories)", path);
}

// Where a change may be made: through a writable mount for a virtual path, else a real path
// inside one of the writable places. Only the place is found here; the change itself resolves
// the parent directory beneath it (walkBeneath) and never follows a link at the last name.
bool resolveWrite(const char* path, WriteTarget& out) {
    if (!path || !*path) return false;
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
                if (splitTarget(m.root, rel, out)) return true;
            }
        }
    }
    RootPtr root;
    ko::string rel;
    if (placeRealPath(toRealPath(path), writableRoots(), root, rel) && splitTarget(root, rel, out)) return true;
    refusedOutside(path);
    return false;
}

// The parent directory of a write target, opened beneath its place.
bool openTargetDir(const WriteTarget& t, const char* path, Handle& dir) {
    Found found;
    const int err = walkBeneath(*t.root, t.dir, Want::Directory, found);
    if (err == EXDEV) {
        refusedOutside(path);
        return false;
    }
    if (err != 0) return false;
    dir = std::move(found.fd);
    return static_cast<bool>(dir);
}

// Allocation failures a test asked for (ko::test::failMemBufferCreates); each one is taken once.
std::atomic<std::size_t> injectedMemBufferFailures{0};

bool takeInjectedMemBufferFailure() {
    std::size_t pending = injectedMemBufferFailures.load();
    while (pending > 0 && !injectedMemBufferFailures.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

}  // namespace

// An open file of the VFS (also the handle of the VFS_* functions).
struct VFS_FILE final : kovfs::IFile {
    VFS_FILE(Handle f, bool writable) : fd(std::move(f)), writable(writable) {}
    std::int64_t read(void* buffer, std::uint64_t size) override {
        if (!buffer && size) return -1;
        return kovfs_os::read(fd, buffer, size);
    }
    std::int64_t write(const void* buffer, std::uint64_t size) override {
        if (!writable || (!buffer && size)) return -1;
        return kovfs_os::write(fd, buffer, size);
    }
    void close() override { delete this; }
    std::int64_t size() override {
        Info st;
        if (kovfs_os::stat(fd, st) != 0) return -1;
        return static_cast<std::int64_t>(st.size);
    }
    std::int64_t tell() override { return kovfs_os::tell(fd); }
    bool seek(std::uint64_t position) override { return kovfs_os::seek(fd, position); }

    Handle fd;
    bool writable;

private:
    ~VFS_FILE() override = default;
};

namespace kovfs {

ko::Ptr<MemBuffer, IBuffer::Deleter> MemBuffer::create(std::size_t size) { return allocate(size, true); }

ko::Ptr<MemBuffer, IBuffer::Deleter> MemBuffer::allocate(std::size_t size, bool zeroFill) {
    void* mem = nullptr;
    if (!takeInjectedMemBufferFailure())
        mem = zeroFill ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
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
    const char* why = nullptr;
    RootPtr root = openRoot(toRealPath(realDir), writable, &why);
    if (!root) {
        ko_logf(kChannel, writable ? 8 : 16, "VFS: cannot mount '%s': %s", realDir, why);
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
    if (writable) {
        // The directory as it is now replaces an earlier handle of the same path (one that was
        // removed and made again would otherwise shadow it with a handle of the deleted one).
        std::erase_if(s.writableRoots, [&](const RootPtr& r) { return r->path == root->path; });
        s.writableRoots.push_back(root);
    }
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
    if (resolveRead(path, Want::Any, r)) return true;
    ko::string vpath;
    return normalizeVirtual(path, vpath) && isVirtualDirectory(vpath);
}

bool is_directory(const char* path) {
    Resolved r;
    if (resolveRead(path, Want::Any, r)) return r.found.st.type == Type::Directory;
    ko::string vpath;
    return normalizeVirtual(path, vpath) && isVirtualDirectory(vpath);
}

bool stat(const char* path, Stat& out) {
    Resolved r;
    if (!resolveRead(path, Want::Any, r)) return false;
    const Info& st = r.found.st;
    out.size = st.size;
    out.modTime = st.modTime > 0 ? static_cast<std::uint64_t>(st.modTime) : 0;
    out.isDirectory = st.type == Type::Directory;
    return true;
}

bool stat(const char* path, Stat* out) { return out && stat(path, *out); }

bool get_real_dir(const char* path, ko::basic_string<char>& out) {
    Resolved r;
    if (!resolveRead(path, Want::Any, r)) return false;
    ko::string dir = r.found.rel;
    if (r.found.st.type != Type::Directory) {
        const std::size_t slash = dir.rfind('/');
        dir = slash == ko::string::npos ? ko::string() : dir.substr(0, slash);
    }
    // In the system's own form (on Windows with its separators).
    out = fs::path(dir.empty() ? r.root->path : r.root->path + "/" + dir).make_preferred().string();
    return true;
}

ko::basic_string<char> get_real_dir(const char* path) {
    ko::string out;
    get_real_dir(path, out);
    return out;
}

ko::Ptr<IBuffer, IBuffer::Deleter> read_file(const char* path, bool nullTerminate) {
    Resolved r;
    if (!resolveRead(path, Want::File, r)) return {};
    if (r.found.st.size > SIZE_MAX - 1) return {};
    const std::size_t size = static_cast<std::size_t>(r.found.st.size);
    auto buffer = MemBuffer::allocate(size + (nullTerminate ? 1 : 0), false);
    if (!buffer) return {};
    // The size was taken from the open handle; a file that shrinks meanwhile is a failed read.
    if (kovfs_os::read(r.found.fd, buffer->data(), size) != static_cast<std::int64_t>(size)) {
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
        if (!resolveRead(path, Want::File, r)) return nullptr;
        return new VFS_FILE(std::move(r.found.fd), false);
    }
    if (mode == OPEN_WRITE) {
        WriteTarget t;
        Handle dir;
        if (!resolveWrite(path, t) || !openTargetDir(t, path, dir)) return nullptr;
        // A link at the name (a dangling one included) is never followed to create or truncate
        // a file elsewhere, and a special file there cannot block the open.
        Handle fd;
        Info st;
        const int err = kovfs_os::openForWrite(dir, t.name, append, fd, st);
        if (err == ELOOP) {
            ko_logf(kChannel, 8, "VFS: refused to write '%s' (a symbolic link)", path);
            return nullptr;
        }
        if (err == EINVAL) {
            ko_logf(kChannel, 8, "VFS: refused to write '%s' (not a regular file)", path);
            return nullptr;
        }
        if (err) return nullptr;
        if (!append && !kovfs_os::truncate(fd)) return nullptr;
        return new VFS_FILE(std::move(fd), true);
    }
    ko_logf(kChannel, 8, "VFS: bad open mode %d for '%s'", mode, path ? path : "(null)");
    return nullptr;
}

IFile* open_mounted_real(const char* realPath) {
    if (!realPath || !*realPath) return nullptr;
    ko::vector<RootPtr> roots;
    for (const Mount& m : searchList()) roots.push_back(m.root);
    RootPtr root;
    ko::string rel;
    if (!placeRealPath(toRealPath(realPath), roots, root, rel)) return nullptr;
    Found found;
    const int err = walkBeneath(*root, rel, Want::File, found);
    if (err == EXDEV) ko_logf(kChannel, 16, "VFS: refused path '%s' (leads outside its mounted directory)", realPath);
    if (err == EINVAL) ko_logf(kChannel, 8, "VFS: refused to read '%s' (not a regular file)", realPath);
    if (err != 0) return nullptr;
    return new VFS_FILE(std::move(found.fd), false);
}

ko::vector<ko::basic_string<char>> list(const char* directory) {
    ko::vector<ko::string> result;
    ko::string vdir;
    if (!normalizeVirtual(directory, vdir)) return result;
    std::set<ko::string> names;
    for (const Mount& m : searchList()) {
        ko::string rel;
        if (relativeTo(vdir, m.point, rel)) {
            Found found;
            if (walkBeneath(*m.root, rel, Want::Directory, found) != 0) continue;
            std::vector<kovfs_os::ListedName> entries;
            if (kovfs_os::list(found.fd, entries) != 0) continue;
            for (const kovfs_os::ListedName& e : entries) {
                if (e.maybeLink) {
                    // Shown only when it resolves inside the mount.
                    Found target;
                    if (walkBeneath(*m.root, found.rel.empty() ? e.name : found.rel + "/" + e.name, Want::Any,
                                    target) != 0)
                        continue;
                }
                names.insert(e.name);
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
    const char* why = nullptr;
    RootPtr root = openRoot(p, true, &why);
    if (!root) {
        ko_logf(kChannel, 8, "VFS: cannot use '%s' as the write directory: %s", realDir, why);
        return false;
    }
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    s.writeDir = root;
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
    WriteTarget t;
    Handle dir;
    if (!resolveWrite(realPath, t) || !openTargetDir(t, realPath, dir)) return 0;
    // The entry itself goes, never what a link there points to.
    return kovfs_os::remove(dir, t.name) == 0 ? 1 : 0;
}

}  // extern "C"

namespace ko::test {

bool setVfsBaseDir(const char* realDir) {
    VfsState& s = vfs();
    RootPtr root;
    if (realDir && *realDir) {
        const char* why = nullptr;
        root = openRoot(realDir, true, &why);
        if (!root) {
            ko_logf(kChannel, 8, "VFS: cannot use '%s' as the base directory: %s", realDir, why);
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    s.base = root;
    if (s.writeDirIsBase && root) {
        s.writeDir = root;
        publishWriteDir(s);
    }
    return true;
}

ko::string vfsBaseDir() {
    VfsState& s = vfs();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureInit(s);
    return s.base ? s.base->path : ko::string();
}

void resetVfs() {
    VfsState& s = vfs();
    std::unique_lock<std::mutex> lock(s.mutex);
    ensureInit(s);
    s.mounts.clear();
    s.writableRoots.clear();
    s.writeDirIsBase = true;
    if (s.base) {
        s.writeDir = s.base;
    } else {
        lock.unlock();
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        const char* why = nullptr;
        RootPtr root = ec ? nullptr : openRoot(cwd, true, &why);
        lock.lock();
        s.writeDir = root;
    }
    publishWriteDir(s);
}

void failMemBufferCreates(std::size_t count) { injectedMemBufferFailures.store(count); }

}  // namespace ko::test
