// Reading one data file whole: opened by the path itself (a wide path where
// the system's paths are wide), refused unless it is a regular file, and read
// up to a bound.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace torvil {

struct FileRead {
    enum class Outcome {
        Read,        // `contents` holds the file, or its first `limit` bytes
        CannotOpen,  // opening or reading failed; `reason` is the system's message
        NotRegular,  // opened, but a folder, pipe, device or socket
    };
    enum class Special { None, Folder, Pipe, Device, Other };

    Outcome outcome = Outcome::Read;
    Special special = Special::None;  // for NotRegular
    std::string reason;
    std::string contents;
    bool complete = true;  // false: the file goes on past `limit`
};

// Opens without blocking (a pipe with no writer must not hang the start-up),
// then checks what was opened, so nothing can be swapped in between.
FileRead ReadDataFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace torvil
