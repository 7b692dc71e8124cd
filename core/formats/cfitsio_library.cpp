/*
 * Opens cfitsio with dlopen on first use and looks up every name in VELORIUM_CFITSIO_FUNCTIONS
 * with dlsym into the table. A missing library, or the first missing function, becomes a German
 * message kept with the table. Cfitsio() builds this once in a function-local static, whose
 * initialisation C++ makes thread-safe, and then throws that message on every call without
 * retrying the load.
 */
#include "core/formats/cfitsio_library.h"

#include <dlfcn.h>

#include <string>

#include "core/common/text_exception.h"

#ifndef VELORIUM_CFITSIO_SONAME
#error "the build names the cfitsio library to load (VELORIUM_CFITSIO_SONAME)"
#endif

namespace {

std::string Unreadable(const std::string& why) {
    return "Komprimierte FITS-Dateien können nicht gelesen werden: " + why;
}

template <class Function>
void Resolve(void* handle, const char* name, Function& slot, std::string& missing) {
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    // Only the first missing name is kept for the message.
    if (!slot && missing.empty()) missing = name;
}

struct Loaded {
    CfitsioLibrary functions{};
    std::string error;  // empty when every function was found
};

Loaded Load() {
    Loaded loaded;
    // Kept for the life of the process: tiles may be read until its end.
    void* handle = ::dlopen(VELORIUM_CFITSIO_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.error = Unreadable("die Bibliothek " VELORIUM_CFITSIO_SONAME " fehlt (Paket libcfitsio).");
        return loaded;
    }
    CfitsioLibrary& f = loaded.functions;
    std::string missing;
#define VELORIUM_RESOLVE(name) Resolve(handle, #name, f.name, missing);
    VELORIUM_CFITSIO_FUNCTIONS(VELORIUM_RESOLVE)
#undef VELORIUM_RESOLVE
    if (!missing.empty())
        loaded.error = Unreadable("der Bibliothek " VELORIUM_CFITSIO_SONAME " fehlt die Funktion " + missing + ".");
    return loaded;
}

}  // namespace

const CfitsioLibrary& Cfitsio() {
    static const Loaded loaded = Load();
    if (!loaded.error.empty()) throw CTextException(loaded.error);
    return loaded.functions;
}
