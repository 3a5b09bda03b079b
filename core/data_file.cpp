#include "data_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace torvil {
namespace {

#ifdef _WIN32
using FileStatus = struct _stat64;
int OpenForReading(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}
int Status(int fd, FileStatus& status) {
    return ::_fstat64(fd, &status);
}
long ReadSome(int fd, char* buffer, std::size_t size) {
    return ::_read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
void Close(int fd) {
    ::_close(fd);
}
FileRead::Special KindOf(const FileStatus& status) {
    switch (status.st_mode & _S_IFMT) {
        case _S_IFREG:
            return FileRead::Special::None;
        case _S_IFDIR:
            return FileRead::Special::Folder;
        case _S_IFCHR:
            return FileRead::Special::Device;
        case _S_IFIFO:
            return FileRead::Special::Pipe;
        default:
            return FileRead::Special::Other;
    }
}
#else
using FileStatus = struct stat;
int OpenForReading(const std::filesystem::path& path) {
    // O_NONBLOCK only matters for a pipe or device, which is refused anyway;
    // a regular file reads the same with it.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
int Status(int fd, FileStatus& status) {
    return ::fstat(fd, &status);
}
long ReadSome(int fd, char* buffer, std::size_t size) {
    ssize_t got;
    do got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}
void Close(int fd) {
    ::close(fd);
}
FileRead::Special KindOf(const FileStatus& status) {
    if (S_ISREG(status.st_mode)) return FileRead::Special::None;
    if (S_ISDIR(status.st_mode)) return FileRead::Special::Folder;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return FileRead::Special::Device;
    if (S_ISFIFO(status.st_mode)) return FileRead::Special::Pipe;
    return FileRead::Special::Other;
}
#endif

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) Close(fd);
    }
};

}  // namespace

FileRead ReadDataFile(const std::filesystem::path& path, std::size_t limit) {
    FileRead result;
    const Descriptor file{OpenForReading(path)};
    if (file.fd < 0) {
        result.outcome = FileRead::Outcome::CannotOpen;
        result.reason = std::strerror(errno);
#ifdef _WIN32
        // Windows will not open a folder at all; say what lies there all the same.
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            result.outcome = FileRead::Outcome::NotRegular;
            result.special = FileRead::Special::Folder;
        }
#endif
        return result;
    }
    FileStatus status{};
    if (Status(file.fd, status) != 0) {
        result.outcome = FileRead::Outcome::CannotOpen;
        result.reason = std::strerror(errno);
        return result;
    }
    result.special = KindOf(status);
    if (result.special != FileRead::Special::None) {
        result.outcome = FileRead::Outcome::NotRegular;
        return result;
    }

    // One read of the size the file has now, then on to its end: it may have
    // grown since. One byte past the limit tells whether the file goes on.
    const std::size_t expected =
        status.st_size > 0 ? std::min(static_cast<std::size_t>(status.st_size), limit) : 0;
    result.contents.resize(std::max<std::size_t>(expected, 4096));
    std::size_t filled = 0;
    for (;;) {
        if (filled == result.contents.size()) {
            if (filled > limit) break;
            result.contents.resize(std::min(filled * 2, limit + 1));
        }
        const long got =
            ReadSome(file.fd, result.contents.data() + filled, result.contents.size() - filled);
        if (got < 0) {
            result.outcome = FileRead::Outcome::CannotOpen;
            result.reason = std::strerror(errno);
            result.contents.clear();
            return result;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    result.complete = filled <= limit;
    result.contents.resize(std::min(filled, limit));
    return result;
}

}  // namespace torvil
