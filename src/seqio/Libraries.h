// The sequence-file library seqio calls, loaded when a command first needs
// them (dlopen) rather than when ptngen starts: the default command writes
// raw residues and never touches them, and loading htslib with the five
// libraries it pulls in cost a short run about a fifth of its start-up.
#pragma once

#include "core/Errors.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>
#include <zlib.h>

#include <string>

namespace zufall::seqio {

/// A shared library a command needs cannot be loaded. what() is
/// "SONAME cannot be loaded (REASON); it comes with the package PACKAGE",
/// REASON being the loader's own words (dlerror); without a package
/// (the library is there, but no descriptor was left to load it) the
/// text ends after REASON.
class MissingLibrary : public Exception {
public:
    MissingLibrary(const std::string& soname, const std::string& reason, const std::string& package);
};

/// dlopen(soname), once per process and library. Throws MissingLibrary
/// (naming `package`) when it cannot be loaded; when no descriptor was
/// left to load it with, the reason is "Too many open files" and no
/// package is named.
void* LoadLibrary(const char* soname, const char* package);

/// The symbol `name` of a library LoadLibrary returned. Throws
/// MissingLibrary when the library lacks it (an older version).
void* LibrarySymbol(void* library, const char* soname, const char* name, const char* package);

/// The functions of htslib (libhts.so.3) seqio calls, under htslib's own
/// names: `Hts().bgzf_open(path, "r")`.
struct HtsFunctions {
    decltype(&::hts_set_log_level) hts_set_log_level;
    decltype(&::bgzf_open) bgzf_open;
    decltype(&::bgzf_dopen) bgzf_dopen;
    decltype(&::bgzf_read) bgzf_read;
    decltype(&::bgzf_write) bgzf_write;
    decltype(&::bgzf_raw_write) bgzf_raw_write;
    decltype(&::bgzf_flush) bgzf_flush;
    decltype(&::bgzf_close) bgzf_close;
    decltype(&::bgzf_mt) bgzf_mt;
    decltype(&::bgzf_index_build_init) bgzf_index_build_init;
    decltype(&::bgzf_index_dump) bgzf_index_dump;
    decltype(&::hflush) hflush;
};

/// htslib, loaded on the first call (from any thread). Throws
/// MissingLibrary; a later call tries again.
const HtsFunctions& Hts();

/// The functions of zlib (libz.so.1) DrawnBlocks calls, under zlib's
/// own names.
struct ZlibFunctions {
    decltype(&::crc32) crc32;
};

/// zlib, loaded on the first call (from any thread). Throws
/// MissingLibrary; a later call tries again.
const ZlibFunctions& Zlib();

} // namespace zufall::seqio
