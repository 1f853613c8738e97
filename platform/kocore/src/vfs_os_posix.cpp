// The VFS's file operations on POSIX: every entry is opened relative to its directory's file
// descriptor with O_NOFOLLOW, so a link is met as itself and resolved by the VFS.
#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vfs_os.h"

namespace kovfs_os {

namespace {

Info infoOf(const struct ::stat& st) {
    Info info;
    info.type = S_ISREG(st.st_mode)   ? Type::Regular
                : S_ISDIR(st.st_mode) ? Type::Directory
                : S_ISLNK(st.st_mode) ? Type::Link
                                      : Type::Other;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modTime = static_cast<std::int64_t>(st.st_mtime);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.file = static_cast<std::uint64_t>(st.st_ino);
    return info;
}

int statFd(int fd, Info& info) {
    struct ::stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    info = infoOf(st);
    return 0;
}

// Opens, then reads the information from the opened descriptor.
int openAt(int dir, const char* name, int flags, Handle& out, Info& info, mode_t mode = 0) {
    Handle h(::openat(dir, name, flags | O_CLOEXEC, mode));
    if (!h) return errno;
    if (const int err = statFd(h.get(), info)) return err;
    out = std::move(h);
    return 0;
}

// Back to blocking reads and writes once the handle is known to be a regular file: the status
// flags are set outright (only O_APPEND of the ones opened with is kept), one call instead of a
// read and a write of them.
void clearNonBlocking(int fd, int keep = 0) { ::fcntl(fd, F_SETFL, keep); }

}  // namespace

void Handle::reset(Native h) {
    if (valid(h_)) ::close(h_);
    h_ = h;
}

Native Handle::invalid() { return -1; }
bool Handle::valid(Native h) { return h >= 0; }

int openDirectory(const std::string& path, Handle& out, std::string& canonical) {
    Handle h(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!h) return errno;
    // The kernel's path of the opened directory is its canonical path, in one call instead of a
    // look at every component; without /proc the components are looked at.
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", h.get());
    char buffer[4096];
    const ssize_t n = ::readlink(link, buffer, sizeof buffer);
    if (n > 0 && n < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/') {
        canonical.assign(buffer, static_cast<std::size_t>(n));
    } else {
        std::error_code ec;
        canonical = std::filesystem::canonical(path, ec).string();
        if (ec) return ENOENT;
    }
    out = std::move(h);
    return 0;
}

int openEntry(const Handle& dir, const std::string& name, Handle& out, Info& info) {
    return openAt(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW, out, info);
}

int openDirectoryBeneath(const Handle& root, const std::string& path, Handle& out) {
#if defined(SYS_openat2)
    // The kernel walks the whole path, refusing any link on the way (RESOLVE_NO_SYMLINKS, magic
    // links of /proc included) and any step above the root (RESOLVE_BENEATH): what it opens is
    // what the entry-by-entry walk would have reached through plain directories.
    // A kernel (or a sandbox) without the call says so once; it is not asked again.
    static std::atomic<bool> missing{false};
    if (missing.load(std::memory_order_relaxed)) return ENOSYS;
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root.get(), path.c_str(), &how, sizeof how);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOSYS || err == EPERM) missing.store(true, std::memory_order_relaxed);
        return err;
    }
    out = Handle(static_cast<int>(fd));
    return 0;
#else
    (void)root;
    (void)path;
    (void)out;
    return ENOSYS;
#endif
}

int openSelf(const Handle& dir, Handle& out, Info& info) {
    return openAt(dir.get(), ".", O_PATH | O_DIRECTORY, out, info);
}

int readLink(const Handle& link, std::string& target, bool& absolute) {
    char buffer[4096];
    const ssize_t n = ::readlinkat(link.get(), "", buffer, sizeof buffer);
    if (n < 0) return errno;
    if (n == 0 || n >= static_cast<ssize_t>(sizeof buffer)) return ENAMETOOLONG;
    target.assign(buffer, static_cast<std::size_t>(n));
    absolute = target.front() == '/';
    return 0;
}

int openForRead(const Handle& dir, const std::string& name, Handle& out, Info& info) {
    // Non-blocking: a FIFO put at the name cannot block the open.
    Handle h;
    if (const int err = openAt(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, h, info)) return err;
    if (info.type != Type::Regular) return EINVAL;
    clearNonBlocking(h.get());
    out = std::move(h);
    return 0;
}

int reopenForRead(const Handle& entry, Handle& out) {
#if defined(__linux__)
    // The descriptor's entry in /proc opens the file it was opened on, not a name: no link and no
    // rename can put another file there. The file is known to be regular, so the open cannot
    // block and needs no O_NONBLOCK.
    // Without /proc (the descriptor itself exists, so ENOENT says that) it is not tried again.
    static std::atomic<bool> missing{false};
    if (missing.load(std::memory_order_relaxed)) return ENOSYS;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", entry.get());
    Handle h(::open(path, O_RDONLY | O_CLOEXEC));
    if (!h) {
        const int err = errno;
        if (err == ENOENT) missing.store(true, std::memory_order_relaxed);
        return err;
    }
    out = std::move(h);
    return 0;
#else
    (void)entry;
    (void)out;
    return ENOSYS;
#endif
}

int openForWrite(const Handle& dir, const std::string& name, bool append, Handle& out, Info& info) {
    Handle h;
    const int err = openAt(dir.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0), h, info, 0644);
    if (err) return err;
    if (info.type != Type::Regular) return EINVAL;
    clearNonBlocking(h.get(), append ? O_APPEND : 0);
    out = std::move(h);
    return 0;
}

int stat(const Handle& h, Info& info) { return statFd(h.get(), info); }

namespace {

void listed(std::vector<ListedName>& out, const char* entry, unsigned char type) {
    const std::string name = entry;
    if (name == "." || name == "..") return;
    out.push_back({name, type == DT_LNK || type == DT_UNKNOWN});
}

}  // namespace

int list(const Handle& dir, std::vector<ListedName>& out) {
    Handle listing(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return errno;
#if defined(__linux__)
    // The entries straight from the kernel: the C library's directory stream would first look at
    // the descriptor's status and flags again.
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, listing.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: inode, offset, record length, type, name.
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            if (length == 0) return EIO;
            listed(out, buffer + at + 19, static_cast<unsigned char>(buffer[at + 18]));
            at += length;
        }
    }
#else
    DIR* d = ::fdopendir(listing.release());
    if (!d) return errno;
    while (const dirent* e = ::readdir(d)) listed(out, e->d_name, e->d_type);
    ::closedir(d);
    return 0;
#endif
}

int remove(const Handle& dir, const std::string& name) {
    struct ::stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return ::unlinkat(dir.get(), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

std::int64_t read(const Handle& h, void* buffer, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(h.get(), static_cast<char*>(buffer) + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? static_cast<std::int64_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t write(const Handle& h, const void* buffer, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::write(h.get(), static_cast<const char*>(buffer) + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? static_cast<std::int64_t>(done) : -1;
        done += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t tell(const Handle& h) { return static_cast<std::int64_t>(::lseek(h.get(), 0, SEEK_CUR)); }

bool seek(const Handle& h, std::uint64_t position) {
    return ::lseek(h.get(), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

bool truncate(const Handle& h) { return ::ftruncate(h.get(), 0) == 0; }

}  // namespace kovfs_os

#endif  // !_WIN32
