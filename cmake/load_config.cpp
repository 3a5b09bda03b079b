// The load configuration of every Windows program built here. Its
// DependentLoadFlags tells Windows 10 (1607 and later) and 11 to take each
// library that the program imports from the system's folder only, never
// from the program's own folder, where anyone may have put one of the same
// name. Windows reads it only when the program has a load configuration
// directory, which LLVM's linker writes for this symbol (GNU ld writes none).
#include <windows.h>

namespace {

// MinGW-w64's header still names DependentLoadFlags by its old name,
// Reserved1; its Size covers the field.
constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 LoadConfig() {
    IMAGE_LOAD_CONFIG_DIRECTORY64 config{};
    config.Size = sizeof(config);
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
    return config;
}

}  // namespace

extern "C" {
extern const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used;
__attribute__((used)) constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = LoadConfig();
}
