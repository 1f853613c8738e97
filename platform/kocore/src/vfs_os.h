// The operating-system side of the VFS: handles of open files and directories, and the few
// operations the VFS makes relative to a directory handle. One implementation on POSIX file
// descriptors (vfs_os_posix.cpp), one on Windows handles (vfs_os_windows.cpp); the resolution
// rules themselves (mounts, links, confinement) are in vfs.cpp and the same on both.
//
// Every call that takes a name opens exactly that one entry of the directory, never following a
// link there: a link is opened as itself and reported as Type::Link. Errors are errno values
// (ENOENT, ENOTDIR, EISDIR, ELOOP, ...), 0 for success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovfs_os {

#if defined(_WIN32)
using Native = void*;  // HANDLE
#else
using Native = int;
#endif

// An open file or directory, closed when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(Native h) : h_(h) {}
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    Native get() const { return h_; }
    explicit operator bool() const { return valid(h_); }
    Native release() {
        Native h = h_;
        h_ = invalid();
        return h;
    }
    void reset(Native h = invalid());

    static Native invalid();
    static bool valid(Native h);

private:
    Native h_ = invalid();
};

enum class Type { Regular, Directory, Link, Other };

struct Info {
    Type type = Type::Other;
    std::uint64_t size = 0;
    std::int64_t modTime = 0;  // seconds since 1970
    std::uint64_t device = 0;  // with `file`, the identity of the file
    std::uint64_t file = 0;
};

// A directory by a real path (links in it followed), held open so it cannot be renamed or removed
// away from under the VFS where the system allows that, with the canonical path of what was
// opened (absolute, links resolved, in the system's form). ENOENT or ENOTDIR when the path names
// no directory.
int openDirectory(const std::string& path, Handle& out, std::string& canonical);

// The entry `name` of `dir`, opened as itself (a link is not followed), with its information.
// The handle can be passed as `dir` again when the entry is a directory.
int openEntry(const Handle& dir, const std::string& name, Handle& out, Info& info);

// The directory `path` ("a/b/c": plain names, no "." or "..") beneath `root`, opened in one step
// when no entry on the way is a symbolic link (or a junction) and nothing leads above `root`.
// ENOENT and ENOTDIR are final (a plain walk meets the same); any other error, ELOOP for a link on
// the way and ENOSYS where the system has no such call among them, leaves the caller to walk the
// path one entry at a time, resolving the links itself.
int openDirectoryBeneath(const Handle& root, const std::string& path, Handle& out);

// `dir` itself again, as a new handle.
int openSelf(const Handle& dir, Handle& out, Info& info);

// The target of a link opened by openEntry. `absolute` tells whether the target is an absolute
// path, which is then returned in generic form ('/' separators).
int readLink(const Handle& link, std::string& target, bool& absolute);

// The regular file `name` of `dir` opened for reading, not following a link and never blocking
// on a special file; `info` is read from the opened handle.
int openForRead(const Handle& dir, const std::string& name, Handle& out, Info& info);

// The regular file that `entry` (from openEntry) is, opened again for reading: the very file that
// was checked, whatever its name names by now. ENOSYS (or another error) where the system cannot
// do that; the caller then opens the name with openForRead and compares the two files.
int reopenForRead(const Handle& entry, Handle& out);

// The file `name` of `dir` opened for writing, created when missing, never following a link at
// the name (ELOOP); `info` is read from the opened handle.
int openForWrite(const Handle& dir, const std::string& name, bool append, Handle& out, Info& info);

// Information on an open handle.
int stat(const Handle& h, Info& info);

// The names in a directory ("." and ".." left out); `maybeLink` is set for entries that are
// links or whose type the listing does not say.
struct ListedName {
    std::string name;
    bool maybeLink = false;
};
int list(const Handle& dir, std::vector<ListedName>& out);

// Removes the entry `name` of `dir` (an empty directory too), never what a link there points to.
int remove(const Handle& dir, const std::string& name);

// Byte access on an open file. read and write return the count done, -1 when nothing could be.
std::int64_t read(const Handle& h, void* buffer, std::uint64_t size);
std::int64_t write(const Handle& h, const void* buffer, std::uint64_t size);
std::int64_t tell(const Handle& h);
bool seek(const Handle& h, std::uint64_t position);
bool truncate(const Handle& h);

}  // namespace kovfs_os
