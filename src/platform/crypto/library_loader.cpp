/*
 * Owns at most one library handle, opened by the platform's loader. Load fills it, Resolve looks
 * up entry points in it, and Unload or the destructor releases it. Pointers from Resolve must not
 * be used after that.
 */
#include "platform/crypto/library_loader.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace arb::crypto {

SharedLibrary::~SharedLibrary() {
    Unload();
}

bool SharedLibrary::Load(const QString& absolutePath, std::uint32_t& systemError) {
    // Released before the path is checked, so a failed load leaves the object empty.
    Unload();
    if (absolutePath.isEmpty() || !QDir::isAbsolutePath(absolutePath) ||
        !QFileInfo(absolutePath).isFile()) {
        systemError = kModuleNotFound;
        return false;
    }
#ifdef _WIN32
    // The altered search path looks for the library's own dependencies in its directory and needs
    // an absolute path with backslashes.
    const std::wstring wide = QDir::toNativeSeparators(absolutePath).toStdWString();
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        systemError = GetLastError();
        return false;
    }
    handle_ = reinterpret_cast<void*>(module);
#else
    handle_ = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlopen reports failure as text without a number, so this code covers every cause.
        systemError = kBadModule;
        return false;
    }
#endif
    systemError = 0;
    return true;
}

void* SharedLibrary::Resolve(const char* name) const {
    if (handle_ == nullptr)
        return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

void SharedLibrary::Unload() {
    if (handle_ == nullptr)
        return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

} // namespace arb::crypto
