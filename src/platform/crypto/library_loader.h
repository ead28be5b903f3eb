#pragma once
// Loading a shared library by absolute path and finding its entry points
// (dlopen here, LoadLibrary on Windows).

#include <QString>
#include <cstdint>

namespace arb::crypto {

// The system's "module not found" (ERROR_MOD_NOT_FOUND) and "not a valid
// program" (ERROR_BAD_EXE_FORMAT) codes; other systems report these two.
inline constexpr std::uint32_t kModuleNotFound = 126;
inline constexpr std::uint32_t kBadModule = 193;

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at `absolutePath`. A path that is not absolute is
    // never searched for and counts as not found, as does a missing file.
    // False with the system error code on failure.
    bool Load(const QString& absolutePath, std::uint32_t& systemError);
    void* Resolve(const char* name) const;
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

} // namespace arb::crypto
