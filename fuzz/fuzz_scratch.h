// A scratch folder of a fuzz target, under the system's temporary folder. Its name carries the
// process id, so that runs at once on one machine (the seed run beside a long run, two checkouts)
// cannot write over or remove each other's files; it is emptied first and removed when the run
// ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline std::filesystem::path fuzzScratchDir(const char* name) {
    static std::filesystem::path root;
    root = std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(::getpid()));
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::create_directories(root);
    std::atexit([] {
        std::error_code ignoredAtExit;
        std::filesystem::remove_all(root, ignoredAtExit);
    });
    return root;
}
