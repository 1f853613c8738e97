// The VFS's file operations on POSIX: every entry is opened relative to its directory's file
// descriptor with O_NOFOLLOW, so a link is met as itself and resolved by the VFS.
#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Back to blocking reads and writes once the handle is known to be a regular file.
void clearNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

}  // namespace

void Handle::reset(Native h) {
    if (valid(h_)) ::close(h_);
    h_ = h;
}

Native Handle::invalid() { return -1; }
bool Handle::valid(Native h) { return h >= 0; }

int openDirectory(const std::string& canonicalPath, Handle& out) {
    Handle h(::open(canonicalPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!h) return errno;
    out = std::move(h);
    return 0;
}

int openEntry(const Handle& dir, const std::string& name, Handle& out, Info& info) {
    return openAt(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW, out, info);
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

int openForWrite(const Handle& dir, const std::string& name, bool append, Handle& out, Info& info) {
    Handle h;
    const int err = openAt(dir.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0), h, info, 0644);
    if (err) return err;
    if (info.type != Type::Regular) return EINVAL;
    clearNonBlocking(h.get());
    out = std::move(h);
    return 0;
}

int stat(const Handle& h, Info& info) { return statFd(h.get(), info); }

int list(const Handle& dir, std::vector<ListedName>& out) {
    DIR* d = ::fdopendir(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d) return errno;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back({name, e->d_type == DT_LNK || e->d_type == DT_UNKNOWN});
    }
    ::closedir(d);
    return 0;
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
