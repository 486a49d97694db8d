// ptngen's argument handling and a generation, all inside a scratch folder:
// no crash, exit codes 0, 1 or 2 only, and nothing written outside.
#include "cli/Ptngen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_scratch;
std::string g_private; // the folder that holds g_scratch

// Leaves nothing behind in the temporary folder once the run is over.
void RemoveScratch()
{
    std::error_code ec;
    std::filesystem::remove_all(g_private, ec);
}

timespec ModificationTime(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The scratch folder sits in a private folder of its own, so that any
    // change beside it can only come from ptngen.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ptngen-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    g_private = pattern;
    g_scratch = g_private + "/work";
    if (::mkdir(g_scratch.c_str(), 0755) != 0 || ::chdir(g_scratch.c_str()) != 0)
        std::abort();
    // libFuzzer ends a run with exit(); a crash keeps the folder for a look.
    std::atexit(RemoveScratch);
    // "-" as an input reads standard input: give it one that ends at once.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 0) != 0)
        std::abort();
    if (null != 0)
        ::close(null);
    // Long lengths end at the size limit instead of filling the disk.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Arguments are the input split at NUL bytes. A '/' would let a name
    // reach outside the scratch folder, so it becomes '_'.
    std::vector<std::string> args{"ptngen"};
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 12; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c == '/' ? '_' : c;
        }
    }
    if (args.size() < 12)
        args.push_back(current);
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());

    const std::string parent = std::filesystem::path(g_scratch).parent_path();
    const timespec before = ModificationTime(parent);
    const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::ostringstream text, err;
    const zufall::cli::PtngenIo io{out, text, err, [] { return 4711u; }};
    const int code = zufall::cli::RunPtngen(static_cast<int>(argv.size()), argv.data(), io);
    ::close(out);

    if (code != 0 && code != 1 && code != 2)
        std::abort();
    if (code != 0 && err.str().rfind("ptngen: ", 0) != 0)
        std::abort();
    const timespec after = ModificationTime(parent);
    if (before.tv_sec != after.tv_sec || before.tv_nsec != after.tv_nsec)
        std::abort(); // something was created or removed beside the scratch folder

    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(g_scratch, ec)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(entry.path(), ec);
    }
    return 0;
}
