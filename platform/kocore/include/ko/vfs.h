// The engine's virtual file system over real directories.
//
// Virtual paths are '/'-separated and rooted ("textures/a.dds" is "/textures/a.dds"); '\\' counts
// as '/'. Real directories are mounted at mount points and overlay them: a read looks through
// the mounts in search order and takes the first that has the name. Nothing is mounted until the
// host mounts it (the test control's base directory is mounted at "/", searched last, while it is
// set). A virtual path can never leave its mounts: a path that climbs above the root with "..",
// holds a drive or stream designator (':'), or reaches through a symbolic link to a place outside
// the mounted directory is refused as if the file did not exist. Each mount holds its directory
// open and every file is opened relative to it, one component at a time and without following
// links on its own (links are read and resolved beneath the directory), so a link that changes
// meanwhile cannot lead a read outside either. Only regular files are read: a FIFO or a device
// in a mount is refused at once (checked on the open handle), never waited on.
//
// Real paths (mount sources, VFS_mkdir, VFS_remove, files opened for writing) are file-system
// paths, relative ones taken from the base directory (the current directory when none is set).
// Files are written or removed only inside the base directory, the write directory, or a
// directory mounted writable; the directories above the file are resolved beneath that place as
// reads are, and a symbolic link at the file's own name is never followed by a write (a dangling
// one included) and never truncated through: the write is refused. "/" is refused as the base
// directory, the write directory or a writable mount. VFS_mkdir may create directories anywhere.
//
// Every function is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ko/ptr.h"
#include "ko/string.h"

namespace kovfs {

// Bytes of a file or of memory; shared through ko::Ptr, whose last release calls destroy().
class IBuffer : public ko::Shared {
public:
    struct Deleter {
        void operator()(IBuffer* b) const { b->destroy(); }
    };
    void* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    virtual void destroy() = 0;

protected:
    IBuffer() = default;
    ~IBuffer() override = default;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

using BufferPtr = ko::Ptr<IBuffer, IBuffer::Deleter>;

// A writable buffer in memory.
class MemBuffer : public IBuffer {
public:
    // `size` bytes, zero-filled; an empty handle when the memory cannot be had.
    static ko::Ptr<MemBuffer, IBuffer::Deleter> create(std::size_t size);
    void destroy() override;
    // Makes the reported size smaller (the memory stays); false when `size` is larger.
    bool truncate(std::size_t size);

private:
    // read_file fills every byte it hands out, so its buffer skips the zero fill (for a large
    // file that is a whole pass over memory the read would only overwrite).
    friend ko::Ptr<IBuffer, IBuffer::Deleter> read_file(const char* path, bool nullTerminate);
    static ko::Ptr<MemBuffer, IBuffer::Deleter> allocate(std::size_t size, bool zeroFill);
    MemBuffer() = default;
    ~MemBuffer() override;
};

// An open file. close() closes and frees it; the object is gone afterwards.
class IFile {
public:
    // Bytes read (0 at the end), -1 on failure.
    virtual std::int64_t read(void* buffer, std::uint64_t size) = 0;
    // Bytes written, -1 on failure (or when the file was opened for reading).
    virtual std::int64_t write(const void* buffer, std::uint64_t size) = 0;
    virtual void close() = 0;
    virtual std::int64_t size() = 0;
    virtual std::int64_t tell() = 0;
    virtual bool seek(std::uint64_t position) = 0;

protected:
    virtual ~IFile() = default;
};

enum OpenMode : int {
    OPEN_READ = 0,   // a virtual path, through the mounts
    OPEN_WRITE = 1,  // a real path; created or truncated
};

using mount_id = std::uint64_t;
inline constexpr mount_id INVALID_MOUNT = ~mount_id(0);

struct Stat {
    std::uint64_t size = 0;
    std::uint64_t modTime = 0;  // seconds since 1970-01-01 UTC
    bool isDirectory = false;
};

// Mounts the real directory `realDir` at `mountPoint`. `append` true puts it behind the mounts
// already made (searched later), false in front of them. `tag` (may be null) groups mounts for
// unmount_by_tag. `writable` allows writes through real paths inside it (VFS_remove, open for
// writing) for the rest of the run. Returns the mount's id, INVALID_MOUNT when the directory does
// not exist or an argument is bad.
mount_id mount(const char* realDir, const char* mountPoint, bool append, const char* tag, bool writable);
// Removes one mount; false for an unknown id.
bool unmount(mount_id id);
// Removes every mount with the tag; the number removed.
int unmount_by_tag(const char* tag);

bool exists(const char* path);
bool is_directory(const char* path);
// Size and modification time; false (out untouched) when the path does not resolve.
bool stat(const char* path, Stat& out);
bool stat(const char* path, Stat* out);
// The real directory that holds the file the virtual path resolves to (absolute, no trailing
// '/'); false / "" when it does not resolve.
bool get_real_dir(const char* path, ko::basic_string<char>& out);
ko::basic_string<char> get_real_dir(const char* path);

// The whole file; an empty handle when it is missing or unreadable. `nullTerminate` adds a 0 byte
// after the data (not counted in size()).
ko::Ptr<IBuffer, IBuffer::Deleter> read_file(const char* path, bool nullTerminate = false);

// mode OPEN_READ: a virtual path. mode OPEN_WRITE: a real path (a bare name lands in the base
// directory), `append` keeps what is there. Null on failure.
IFile* open(const char* path, int mode, bool append = false);

// Opens for reading a real (file-system) path, only when it lies inside a mounted directory
// (the base directory included); it is resolved beneath that directory as a virtual path is.
// Null when no mount holds it, it is missing or it is not a regular file.
IFile* open_mounted_real(const char* realPath);

// Calls back once for each entry (file or directory, each name once, in byte order) of the
// virtual directory, with `directory` as given in normalised form ("/shaders_cache").
using EnumerateCallback = void (*)(void* context, const char* directory, const char* fileName);
void enumerate(const char* directory, EnumerateCallback callback, void* context);
ko::vector<ko::basic_string<char>> list(const char* directory);

// The write directory (a real directory; default: the base directory, else the current directory
// unless that is "/"; VFS_get_writedir gives "" while there is none). Returns false when the
// directory cannot be created or is "/".
bool set_write_dir(const char* realDir);

}  // namespace kovfs

extern "C" {
typedef struct VFS_FILE VFS_FILE;

VFS_FILE* VFS_open_read(const char* path);          // virtual path; NULL when missing
VFS_FILE* VFS_open_write(const char* path);         // real path, as kovfs::open(path, OPEN_WRITE)
std::int64_t VFS_getsize(VFS_FILE* file);           // -1 for a null handle
std::int64_t VFS_read(VFS_FILE* file, void* buffer, std::uint64_t size);
std::int64_t VFS_write(VFS_FILE* file, const void* buffer, std::uint64_t size);
void VFS_close(VFS_FILE* file);
int VFS_exists(const char* path);                   // non-zero when the virtual path resolves
unsigned long VFS_get_mod_time(const char* path);   // seconds since 1970; 0 when missing
// The write directory as an absolute real path ending in '/'. The text stays valid for the
// process's life (a later change of the write directory gives a new text).
const char* VFS_get_writedir(void);
// The same without the trailing '/'.
const char* VFS_get_write_dir_vorn(void);
int VFS_mkdir(const char* realDir);                 // creates the directories (anywhere); non-zero on success
int VFS_remove(const char* realPath);               // a file or an empty directory; non-zero on success
}
