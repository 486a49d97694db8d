#include "seqio/Libraries.h"

#include <cerrno>
#include <cstring>

#include <dlfcn.h>

namespace zufall::seqio {

namespace {

std::string LoaderReason(const char* fallback)
{
    const char* reason = ::dlerror();
    return reason != nullptr ? reason : fallback;
}

template <class Function>
void Bind(Function& to, void* library, const char* soname, const char* name, const char* package)
{
    to = reinterpret_cast<Function>(LibrarySymbol(library, soname, name, package));
}

constexpr char HtsName[] = "libhts.so.3";
constexpr char HtsPackage[] = "libhts3";

HtsFunctions LoadHts()
{
    void* library = LoadLibrary(HtsName, HtsPackage);
    HtsFunctions f{};
#define ZUFALL_BIND(name) Bind(f.name, library, HtsName, #name, HtsPackage)
    ZUFALL_BIND(hts_set_log_level);
    ZUFALL_BIND(bgzf_open);
    ZUFALL_BIND(bgzf_dopen);
    ZUFALL_BIND(bgzf_read);
    ZUFALL_BIND(bgzf_write);
    ZUFALL_BIND(bgzf_raw_write);
    ZUFALL_BIND(bgzf_flush);
    ZUFALL_BIND(bgzf_close);
    ZUFALL_BIND(bgzf_mt);
    ZUFALL_BIND(bgzf_index_build_init);
    ZUFALL_BIND(bgzf_index_dump);
    ZUFALL_BIND(hflush);
#undef ZUFALL_BIND
    // Faults reach the user as one line of ours; htslib's own log lines
    // would only repeat them less clearly.
    f.hts_set_log_level(HTS_LOG_OFF);
    return f;
}

constexpr char ZlibName[] = "libz.so.1";
constexpr char ZlibPackage[] = "zlib1g";

ZlibFunctions LoadZlib()
{
    void* library = LoadLibrary(ZlibName, ZlibPackage);
    ZlibFunctions f{};
#define ZUFALL_BIND(name) Bind(f.name, library, ZlibName, #name, ZlibPackage)
    ZUFALL_BIND(crc32);
#undef ZUFALL_BIND
    return f;
}

} // namespace

MissingLibrary::MissingLibrary(const std::string& soname, const std::string& reason, const std::string& package)
    : Exception(soname + " cannot be loaded (" + reason + ")" +
                (package.empty() ? std::string() : "; it comes with the package " + package))
{
}

void* LoadLibrary(const char* soname, const char* package)
{
    // A library stays loaded for the rest of the run: dlopen of a loaded
    // one only counts it up, so it is never closed.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const std::string reason = LoaderReason("not found");
        // Out of descriptors, the library is there all the same: the
        // package would be the wrong cure.
        for (const int err : {EMFILE, ENFILE})
            if (reason.find(std::strerror(err)) != std::string::npos)
                throw MissingLibrary(soname, std::strerror(err), "");
        throw MissingLibrary(soname, reason, package);
    }
    return library;
}

void* LibrarySymbol(void* library, const char* soname, const char* name, const char* package)
{
    ::dlerror();
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr)
        throw MissingLibrary(soname, LoaderReason("a function is missing"), package);
    return symbol;
}

const HtsFunctions& Hts()
{
    // A throwing initialisation is tried again by the next call.
    static const HtsFunctions functions = LoadHts();
    return functions;
}

const ZlibFunctions& Zlib()
{
    static const ZlibFunctions functions = LoadZlib();
    return functions;
}

} // namespace zufall::seqio
