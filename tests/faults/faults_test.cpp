// Real faults, met by the core and by ptngen alike: the exact message, the
// exit code, and what is on disk afterwards.
#include "Generation.h"
#include "Ptngen.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <vector>

using namespace zufall;
using namespace zufall::test;

namespace {

constexpr char Amino[] = "acdefghiklmnpqrstvwy";
constexpr std::uint32_t TheSeed = 1234567;

// How the process that meets the fault is restricted.
enum class Limit { None, Unprivileged, FileSize, OpenFiles };

constexpr rlim_t FileSizeLimit = 300000; // not a multiple of any block size

void ApplyLimit(Limit limit)
{
    switch (limit) {
    case Limit::None:
        break;
    case Limit::Unprivileged:
        DropRootsRights();
        break;
    case Limit::FileSize: {
        // Ignored, the signal turns into EFBIG from write().
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit l{FileSizeLimit, FileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &l);
        break;
    }
    case Limit::OpenFiles: {
        const rlimit l{16, 16};
        ::setrlimit(RLIMIT_NOFILE, &l);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        break;
    }
    }
}

struct ChildResult {
    int code = -1;
    std::string text; // the error text, or "completed"
};

// Runs `body` in a child under `limit`.
ChildResult InChild(Limit limit, const std::function<ChildResult()>& body)
{
    const std::string all = RunInChild([limit] { ApplyLimit(limit); }, [&] {
        const ChildResult r = body();
        return std::to_string(r.code) + "\n" + r.text;
    });
    const auto newline = all.find('\n');
    if (newline == std::string::npos)
        return {-1, all};
    return {std::stoi(all.substr(0, newline)), all.substr(newline + 1)};
}

ChildResult ThroughCore(Limit limit, const std::string& target, const std::string& length)
{
    return InChild(limit, [&] {
        try {
            GenerateSequence(target, length, SymbolList(), [] { return TheSeed; });
            return ChildResult{0, "completed"};
        } catch (const Exception& e) {
            return ChildResult{1, e.what()};
        }
    });
}

ChildResult ThroughPtngen(Limit limit, const std::string& target, const std::string& length)
{
    return InChild(limit, [&] {
        const std::string seed = std::to_string(TheSeed);
        const char* argv[] = {"ptngen", "-o", target.c_str(), "-n", length.c_str(), "--seed", seed.c_str()};
        std::ostringstream out, err;
        const cli::PtngenIo io{1, out, err};
        const int code = cli::RunPtngen(7, argv, io);
        return ChildResult{code, code == 0 ? "completed" : err.str()};
    });
}

// A small filesystem of the test's own, so that the disk really runs full.
class SmallFilesystem {
public:
    explicit SmallFilesystem(const std::string& path) : m_path(path)
    {
        ::mkdir(path.c_str(), 0777);
        m_mounted = IsRoot() && ::mount("zufall-test", path.c_str(), "tmpfs", 0, "size=1m,mode=0777") == 0;
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

struct FaultCase {
    const char* what;
    Limit limit;
    // Prepares the fault in `dir`, returns the target name ("" to skip, with
    // the reason in `skip`).
    std::function<std::string(const ScratchDir& dir, std::string& skip)> prepare;
    const char* message;
    // What must be on disk afterwards.
    std::function<void(const ScratchDir& dir, const std::string& target)> check;
};

void ExpectPrefixOfTheSequence(const std::string& target, std::size_t size)
{
    const std::string bytes = ReadFile(target);
    EXPECT_EQ(bytes.size(), size) << target;
    EXPECT_EQ(bytes, ReferenceSequence(TheSeed, bytes.size(), Amino))
        << "the file keeps what was written before the failure";
}

std::vector<FaultCase> Faults()
{
    const auto unchanged = [](const char* name, const char* content) {
        return [=](const ScratchDir& dir, const std::string&) { EXPECT_EQ(ReadFile(dir / name), content); };
    };
    const auto absent = [](const ScratchDir&, const std::string& target) { EXPECT_FALSE(Exists(target)); };
    return {
        {"disk full in the middle", Limit::None,
         [](const ScratchDir& dir, std::string& skip) {
             static std::unique_ptr<SmallFilesystem> fs;
             fs = std::make_unique<SmallFilesystem>(dir / "small");
             if (!fs->Mounted()) {
                 skip = "cannot mount a tmpfs here";
                 return std::string();
             }
             return dir / "small/kette.ptn";
         },
         "I/O error 28",
         [](const ScratchDir&, const std::string& target) {
             const std::string bytes = ReadFile(target);
             EXPECT_GT(bytes.size(), 0u);
             EXPECT_LE(bytes.size(), 1u << 20);
             EXPECT_EQ(bytes, ReferenceSequence(TheSeed, bytes.size(), Amino));
             ::umount2(target.substr(0, target.rfind('/')).c_str(), MNT_DETACH);
         }},
        {"file size limit in the middle", Limit::FileSize,
         [](const ScratchDir& dir, std::string&) { return dir / "kette.ptn"; }, "I/O error 27",
         [](const ScratchDir&, const std::string& target) { ExpectPrefixOfTheSequence(target, FileSizeLimit); }},
        {"/dev/full", Limit::None, [](const ScratchDir&, std::string&) { return std::string("/dev/full"); },
         "I/O error 28", [](const ScratchDir&, const std::string&) {}},
        {"too many open files", Limit::OpenFiles,
         [](const ScratchDir& dir, std::string&) { return dir / "kette.ptn"; }, "Too many open files", absent},
        {"read-only file", Limit::Unprivileged,
         [](const ScratchDir& dir, std::string&) {
             WriteFile(dir / "ro.ptn", "old");
             ::chmod((dir / "ro.ptn").c_str(), 0444);
             return dir / "ro.ptn";
         },
         "File access denied", unchanged("ro.ptn", "old")},
        {"read-only folder", Limit::Unprivileged,
         [](const ScratchDir& dir, std::string&) {
             ::mkdir((dir / "ro").c_str(), 0555);
             return dir / "ro/kette.ptn";
         },
         "File access denied", absent},
        {"folder as target", Limit::None,
         [](const ScratchDir& dir, std::string&) {
             ::mkdir((dir / "folder").c_str(), 0755);
             return dir / "folder";
         },
         "File access denied",
         [](const ScratchDir&, const std::string& target) {
             struct stat info {};
             EXPECT_TRUE(::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
         }},
        {"missing folder", Limit::None, [](const ScratchDir& dir, std::string&) { return dir / "gone/kette.ptn"; },
         "Invalid filename", absent},
        {"dangling symlink into a missing folder", Limit::None,
         [](const ScratchDir& dir, std::string&) {
             if (::symlink((dir / "gone/kette.ptn").c_str(), (dir / "link.ptn").c_str()) != 0)
                 return std::string();
             return dir / "link.ptn";
         },
         "Invalid filename",
         [](const ScratchDir& dir, const std::string&) { EXPECT_FALSE(Exists(dir / "gone")); }},
        {"name longer than the host allows", Limit::None,
         [](const ScratchDir& dir, std::string&) { return dir / std::string(256, 'n'); }, "I/O error 36", absent},
    };
}

} // namespace

TEST(Faults, EachFaultGivesItsMessageThroughTheCoreAndPtngen)
{
    for (const auto& fault : Faults()) {
        for (const bool viaPtngen : {false, true}) {
            SCOPED_TRACE(std::string(fault.what) + (viaPtngen ? " via ptngen" : " via the core"));
            ScratchDir dir;
            std::string skip;
            const std::string target = fault.prepare(dir, skip);
            if (target.empty()) {
                std::printf("skipped: %s: %s\n", fault.what, skip.c_str());
                continue;
            }
            const ChildResult r = viaPtngen ? ThroughPtngen(fault.limit, target, "2000000")
                                            : ThroughCore(fault.limit, target, "2000000");
            if (viaPtngen) {
                EXPECT_EQ(r.code, 1);
                EXPECT_EQ(r.text, "ptngen: " + std::string(fault.message) + "\n");
            } else {
                EXPECT_EQ(r.text, fault.message);
            }
            fault.check(dir, target);
        }
    }
}

TEST(Faults, TheTargetsFolderRemovedBetweenTwoGenerations)
{
    for (const bool viaPtngen : {false, true}) {
        ScratchDir dir;
        const auto folder = dir / "daten";
        ::mkdir(folder.c_str(), 0755);
        const auto target = folder + "/kette.ptn";
        const auto run = viaPtngen ? ThroughPtngen : ThroughCore;
        EXPECT_EQ(run(Limit::None, target, "100").text, "completed");
        ASSERT_EQ(::unlink(target.c_str()), 0);
        ASSERT_EQ(::rmdir(folder.c_str()), 0);
        const ChildResult r = run(Limit::None, target, "100");
        EXPECT_EQ(r.text, viaPtngen ? "ptngen: Invalid filename\n" : "Invalid filename");
        EXPECT_FALSE(Exists(folder));
    }
}
