// The VFS's file operations on Windows: every entry is opened relative to its directory's handle
// (NtCreateFile with a root directory, the system's form of openat) with FILE_OPEN_REPARSE_POINT,
// so a symbolic link or junction is met as itself and resolved by the VFS, never by the system.
// Names are UTF-8 in the VFS and UTF-16 here.
#if defined(_WIN32)

#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "vfs_os.h"

namespace kovfs_os {

namespace {

// Reparse data as the file system control returns it (the documented REPARSE_DATA_BUFFER, which
// the user-mode headers do not declare).
struct ReparseData {
    ULONG tag;
    USHORT dataLength;
    USHORT reserved;
    USHORT substituteOffset;
    USHORT substituteLength;
    USHORT printOffset;
    USHORT printLength;
    // Symbolic links have a flags word here; junctions (mount points) go straight to the names.
};
constexpr ULONG kSymlinkRelative = 1;  // SYMLINK_FLAG_RELATIVE
constexpr DWORD kMaxReparseData = 16 * 1024;

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (!length) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

int errnoOfStatus(NTSTATUS status) {
    switch (static_cast<ULONG>(status)) {
    case 0xC0000034u:  // STATUS_OBJECT_NAME_NOT_FOUND
    case 0xC000003Au:  // STATUS_OBJECT_PATH_NOT_FOUND
    case 0xC0000033u:  // STATUS_OBJECT_NAME_INVALID
        return ENOENT;
    case 0xC0000103u:  // STATUS_NOT_A_DIRECTORY
        return ENOTDIR;
    case 0xC00000BAu:  // STATUS_FILE_IS_A_DIRECTORY
        return EISDIR;
    case 0xC0000022u:  // STATUS_ACCESS_DENIED
    case 0xC0000043u:  // STATUS_SHARING_VIOLATION
        return EACCES;
    case 0xC0000101u:  // STATUS_DIRECTORY_NOT_EMPTY
        return ENOTEMPTY;
    default:
        return EIO;
    }
}

int errnoOfLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        return EIO;
    }
}

std::int64_t unixSeconds(const FILETIME& t) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000ull) - 11644473600ll;
}

int statHandle(HANDLE h, Info& info) {
    BY_HANDLE_FILE_INFORMATION by{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandle(h, &by)) return errnoOfLastError();
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        tag.FileAttributes = by.dwFileAttributes;
        tag.ReparseTag = 0;
    }
    const DWORD attributes = tag.FileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        info.type = tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT
                        ? Type::Link
                        : Type::Other;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.type = Type::Directory;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
        info.type = Type::Other;
    } else {
        info.type = Type::Regular;
    }
    info.size = (static_cast<std::uint64_t>(by.nFileSizeHigh) << 32) | by.nFileSizeLow;
    info.modTime = unixSeconds(by.ftLastWriteTime);
    info.device = by.dwVolumeSerialNumber;
    info.file = (static_cast<std::uint64_t>(by.nFileIndexHigh) << 32) | by.nFileIndexLow;
    return 0;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One entry of `dir` by its name, never through a reparse point at the name.
int openRelative(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                 HANDLE& out) {
    std::wstring w = wide(name);
    if (w.empty() || w.size() > 0x7FFF || w.find_first_of(L"\\/:") != std::wstring::npos) return ENOENT;
    UNICODE_STRING us;
    us.Buffer = w.data();
    us.Length = static_cast<USHORT>(w.size() * sizeof(wchar_t));
    us.MaximumLength = us.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const NTSTATUS status =
        NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
                     disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) return errnoOfStatus(status);
    out = h;
    return 0;
}

int openRelativeWithInfo(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                         Handle& out, Info& info) {
    HANDLE h = nullptr;
    if (const int err = openRelative(dir, name, access, disposition, options, h)) return err;
    Handle owned(h);
    if (const int err = statHandle(h, info)) return err;
    out = std::move(owned);
    return 0;
}

constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

}  // namespace

void Handle::reset(Native h) {
    if (valid(h_)) CloseHandle(h_);
    h_ = h;
}

Native Handle::invalid() { return nullptr; }
bool Handle::valid(Native h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

int openDirectory(const std::string& path, Handle& out, std::string& canonical) {
    std::error_code ec;
    const std::filesystem::path canon = std::filesystem::canonical(path, ec);
    if (ec) return ENOENT;
    if (!std::filesystem::is_directory(canon, ec)) return ENOTDIR;
    canonical = canon.string();
    // No FILE_SHARE_DELETE: a mounted directory cannot be renamed or removed while it is held.
    HANDLE h = CreateFileW(wide(canonical).c_str(), kDirectoryAccess | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return errnoOfLastError();
    out = Handle(h);
    return 0;
}

int openEntry(const Handle& dir, const std::string& name, Handle& out, Info& info) {
    // Opened for its attributes first: a directory is opened again with the rights to enter and
    // list it, and checked to be the same directory.
    Handle any;
    if (const int err = openRelativeWithInfo(dir.get(), name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, any, info))
        return err;
    if (info.type != Type::Directory) {
        out = std::move(any);
        return 0;
    }
    Handle entered;
    Info again;
    if (const int err = openRelativeWithInfo(dir.get(), name, kDirectoryAccess, FILE_OPEN, FILE_DIRECTORY_FILE,
                                             entered, again))
        return err;
    if (again.type != Type::Directory || again.device != info.device || again.file != info.file) return EINVAL;
    out = std::move(entered);
    return 0;
}

int openDirectoryBeneath(const Handle&, const std::string&, Handle&) {
    // NtCreateFile follows a reparse point met before the last name of a longer relative path, so
    // there is no one-step form that refuses links on the way: every path is walked by name.
    return ENOSYS;
}

int openSelf(const Handle& dir, Handle& out, Info& info) {
    HANDLE h = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), dir.get(), GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return errnoOfLastError();
    Handle owned(h);
    if (const int err = statHandle(h, info)) return err;
    out = std::move(owned);
    return 0;
}

int readLink(const Handle& link, std::string& target, bool& absolute) {
    alignas(8) unsigned char buffer[kMaxReparseData];
    DWORD returned = 0;
    if (!DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &returned, nullptr))
        return errnoOfLastError();
    if (returned < sizeof(ReparseData)) return EINVAL;
    ReparseData head;
    std::memcpy(&head, buffer, sizeof head);
    std::size_t names = sizeof head;  // where the path buffer starts
    ULONG flags = 0;
    if (head.tag == IO_REPARSE_TAG_SYMLINK) {
        if (returned < names + sizeof flags) return EINVAL;
        std::memcpy(&flags, buffer + names, sizeof flags);
        names += sizeof flags;
    } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return EINVAL;
    }
    // The print name is the path as the user gave it; the substitute name may carry the object
    // manager's "\??\" prefix.
    std::size_t offset = head.printOffset, length = head.printLength;
    if (!length) {
        offset = head.substituteOffset;
        length = head.substituteLength;
    }
    if (length % sizeof(wchar_t) || names + offset + length > returned) return EINVAL;
    std::wstring w(length / sizeof(wchar_t), L'\0');
    std::memcpy(w.data(), buffer + names + offset, length);
    if (w.rfind(L"\\??\\", 0) == 0) w.erase(0, 4);
    if (w.empty()) return EINVAL;
    for (wchar_t& c : w)
        if (c == L'\\') c = L'/';
    target = narrow(w.data(), w.size());
    // A junction always names an absolute place; a symbolic link says whether it is relative.
    const bool drive = w.size() >= 2 && w[1] == L':';
    absolute = head.tag == IO_REPARSE_TAG_MOUNT_POINT || (!(flags & kSymlinkRelative) && (drive || w[0] == L'/'));
    return target.empty() ? EINVAL : 0;
}

int openForRead(const Handle& dir, const std::string& name, Handle& out, Info& info) {
    Handle h;
    if (const int err = openRelativeWithInfo(dir.get(), name, FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_OPEN,
                                             FILE_NON_DIRECTORY_FILE, h, info))
        return err;
    if (info.type == Type::Link) return ELOOP;
    if (info.type != Type::Regular) return EINVAL;
    out = std::move(h);
    return 0;
}

int reopenForRead(const Handle&, Handle&) {
    // The entry was opened for its attributes only; it is opened again by name and compared.
    return ENOSYS;
}

int openForWrite(const Handle& dir, const std::string& name, bool append, Handle& out, Info& info) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
    const ACCESS_MASK access = (append ? FILE_APPEND_DATA : FILE_WRITE_DATA | FILE_APPEND_DATA) |
                               FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    Handle h;
    if (const int err = openRelativeWithInfo(dir.get(), name, access, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE, h, info))
        return err;
    if (info.type == Type::Link) return ELOOP;
    if (info.type != Type::Regular) return EINVAL;
    out = std::move(h);
    return 0;
}

int stat(const Handle& h, Info& info) { return statHandle(h.get(), info); }

int list(const Handle& dir, std::vector<ListedName>& out) {
    alignas(8) unsigned char buffer[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(dir.get(), kind, buffer, sizeof buffer)) {
            if (GetLastError() == ERROR_NO_MORE_FILES) return 0;
            return errnoOfLastError();
        }
        kind = FileIdBothDirectoryInfo;
        std::size_t at = 0;
        for (;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            const std::string name = narrow(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (!name.empty() && name != "." && name != "..")
                out.push_back({name, (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
            if (!e->NextEntryOffset) break;
            at += e->NextEntryOffset;
        }
    }
}

int remove(const Handle& dir, const std::string& name) {
    HANDLE h = nullptr;
    if (const int err = openRelative(dir.get(), name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h)) return err;
    Handle owned(h);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) ? 0
                                                                                                 : errnoOfLastError();
}

std::int64_t read(const Handle& h, void* buffer, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const DWORD piece = size - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - done);
        DWORD n = 0;
        if (!ReadFile(h.get(), static_cast<char*>(buffer) + done, piece, &n, nullptr))
            return done ? static_cast<std::int64_t>(done) : -1;
        if (n == 0) break;
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t write(const Handle& h, const void* buffer, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const DWORD piece = size - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - done);
        DWORD n = 0;
        if (!WriteFile(h.get(), static_cast<const char*>(buffer) + done, piece, &n, nullptr) || n == 0)
            return done ? static_cast<std::int64_t>(done) : -1;
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t tell(const Handle& h) {
    LARGE_INTEGER zero{}, at{};
    return SetFilePointerEx(h.get(), zero, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

bool seek(const Handle& h, std::uint64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(h.get(), to, nullptr, FILE_BEGIN) != 0;
}

bool truncate(const Handle& h) {
    FILE_END_OF_FILE_INFO end{};
    return SetFileInformationByHandle(h.get(), FileEndOfFileInfo, &end, sizeof end) != 0;
}

}  // namespace kovfs_os

#endif  // _WIN32
