// Real faults, met by the core and by ptngen alike: the exact message, the
// exit code, and what is on disk afterwards.
#include "cli/Ptngen.h"
#include "core/Core.h"
#include "core/OutputFile.h"
#include "seqio/Records.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using namespace zufall;
using namespace zufall::seqio;
using namespace zufall::test;

namespace {

constexpr char Amino[] = "acdefghiklmnpqrstvwy";
constexpr std::uint32_t TheSeed = 1234567;

// How the process that meets the fault is restricted.
// Deadline: a run that would block for ever (a writer that is also the
// reader of its own pipe) is ended after ten seconds instead of hanging the
// suite.
enum class Limit { None, Unprivileged, FileSize, OpenFiles, AddressSpace, Deadline };

// The sanitizers reserve terabytes of address space up front: a limit on it
// stops them, not the code under test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool AddressSpaceCanBeLimited = false;
#else
constexpr bool AddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool AddressSpaceCanBeLimited = true;
#endif

// The address space in use now, read without allocating.
rlim_t AddressSpaceInUse()
{
    char text[64] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    return static_cast<rlim_t>(std::strtoull(text, nullptr, 10)) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

constexpr rlim_t FileSizeLimit = 300000; // not a multiple of any block size

void ApplyLimit(Limit limit)
{
    switch (limit) {
    case Limit::None:
        break;
    case Limit::Unprivileged:
        DropRootsRights();
        break;
    case Limit::FileSize:
        LimitFileSize(FileSizeLimit);
        break;
    case Limit::OpenFiles: {
        const rlimit l{16, 16};
        ::setrlimit(RLIMIT_NOFILE, &l);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        break;
    }
    case Limit::Deadline:
        ::alarm(10);
        break;
    case Limit::AddressSpace: {
        const rlim_t room = AddressSpaceInUse() + 64 * 1024;
        const rlimit l{room, room};
        ::setrlimit(RLIMIT_AS, &l);
        // The heap inherited from the test may hold freed megabytes: take
        // every piece of 64 KiB there is, then give one back. Small
        // allocations still succeed; a block of symbols (256 KiB) cannot.
        void* last = nullptr;
        while (void* piece = std::malloc(64 * 1024))
            last = piece;
        std::free(last);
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
        // The window's generator: the bytes the window writes for the seed.
        const char* argv[] = {"ptngen", "-o", target.c_str(), "-n", length.c_str(), "--seed", seed.c_str(),
                              "--generator", "window"};
        std::ostringstream out, err;
        const cli::PtngenIo io{1, out, err};
        const int code = cli::RunPtngen(9, argv, io);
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
    // The host's reason ptngen adds to a file error; nullptr: no file error.
    const char* reason;
    // What must be on disk afterwards. `replaced`: ptngen wrote, which
    // replaces a target only when complete, where the core writes in place.
    std::function<void(const ScratchDir& dir, const std::string& target, bool replaced)> check;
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
        return [=](const ScratchDir& dir, const std::string&, bool) { EXPECT_EQ(ReadFile(dir / name), content); };
    };
    const auto absent = [](const ScratchDir&, const std::string& target, bool) { EXPECT_FALSE(Exists(target)); };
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
         "I/O error 28", "No space left on device",
         [](const ScratchDir&, const std::string& target, bool replaced) {
             if (replaced) {
                 EXPECT_FALSE(Exists(target)) << "a new target appears only when complete";
             } else {
                 const std::string bytes = ReadFile(target);
                 EXPECT_GT(bytes.size(), 0u);
                 EXPECT_LE(bytes.size(), 1u << 20);
                 EXPECT_EQ(bytes, ReferenceSequence(TheSeed, bytes.size(), Amino));
             }
             ::umount2(target.substr(0, target.rfind('/')).c_str(), MNT_DETACH);
         }},
        {"file size limit in the middle", Limit::FileSize,
         [](const ScratchDir& dir, std::string&) { return dir / "kette.ptn"; }, "I/O error 27", "File too large",
         [](const ScratchDir&, const std::string& target, bool replaced) {
             if (replaced)
                 EXPECT_FALSE(Exists(target)) << "a new target appears only when complete";
             else
                 ExpectPrefixOfTheSequence(target, FileSizeLimit);
         }},
        {"/dev/full", Limit::None, [](const ScratchDir&, std::string&) { return std::string("/dev/full"); },
         "I/O error 28", "No space left on device", [](const ScratchDir&, const std::string&, bool) {}},
        {"too many open files", Limit::OpenFiles,
         [](const ScratchDir& dir, std::string&) { return dir / "kette.ptn"; }, "Too many open files",
         "Too many open files", absent},
        {"read-only file", Limit::Unprivileged,
         [](const ScratchDir& dir, std::string&) {
             WriteFile(dir / "ro.ptn", "old");
             ::chmod((dir / "ro.ptn").c_str(), 0444);
             return dir / "ro.ptn";
         },
         "File access denied", "Permission denied", unchanged("ro.ptn", "old")},
        {"read-only folder", Limit::Unprivileged,
         [](const ScratchDir& dir, std::string&) {
             ::mkdir((dir / "ro").c_str(), 0555);
             return dir / "ro/kette.ptn";
         },
         "File access denied", "Permission denied", absent},
        {"folder as target", Limit::None,
         [](const ScratchDir& dir, std::string&) {
             ::mkdir((dir / "folder").c_str(), 0755);
             return dir / "folder";
         },
         "File access denied", "Is a directory",
         [](const ScratchDir&, const std::string& target, bool) {
             struct stat info {};
             EXPECT_TRUE(::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
         }},
        {"missing folder", Limit::None, [](const ScratchDir& dir, std::string&) { return dir / "gone/kette.ptn"; },
         "Invalid filename", "No such file or directory", absent},
        {"dangling symlink into a missing folder", Limit::None,
         [](const ScratchDir& dir, std::string&) {
             if (::symlink((dir / "gone/kette.ptn").c_str(), (dir / "link.ptn").c_str()) != 0)
                 return std::string();
             return dir / "link.ptn";
         },
         "Invalid filename", "No such file or directory",
         [](const ScratchDir& dir, const std::string&, bool) { EXPECT_FALSE(Exists(dir / "gone")); }},
        {"name longer than the host allows", Limit::None,
         [](const ScratchDir& dir, std::string&) { return dir / std::string(256, 'n'); }, "I/O error 36",
         "File name too long", absent},
        // The memory of the writes is taken before the target is opened.
        {"out of memory", Limit::AddressSpace,
         [](const ScratchDir& dir, std::string& skip) {
             if (!AddressSpaceCanBeLimited) {
                 skip = "a sanitizer needs the address space";
                 return std::string();
             }
             WriteFile(dir / "old.ptn", "old");
             return dir / "old.ptn";
         },
         "Out of memory", nullptr, unchanged("old.ptn", "old")},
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
                EXPECT_EQ(r.text, "ptngen: " + (fault.reason ? target + ": " : std::string()) + fault.message +
                                      (fault.reason ? std::string(" (") + fault.reason + ")" : std::string()) +
                                      "\n");
            } else {
                EXPECT_EQ(r.text, fault.message);
            }
            fault.check(dir, target, viaPtngen);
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
        EXPECT_EQ(r.text, viaPtngen ? "ptngen: " + target + ": Invalid filename (No such file or directory)\n"
                                    : "Invalid filename");
        EXPECT_FALSE(Exists(folder));
    }
}

namespace {

// The writer's child is forked while a reader thread runs. A thread that is
// still starting may hold the allocator's lock (the sanitizers' allocator
// takes one while it sets a new thread up), and a child forked then would
// wait for that lock for ever: fork only once the thread runs its own code.
void WaitUntilRunning(const std::atomic<bool>& running)
{
    while (!running)
        std::this_thread::yield();
}

// Reads `path` to its end on a thread of its own, from the moment Start()
// is called, as `cat fifo` would.
class FifoReader {
public:
    explicit FifoReader(std::string path) : m_path(std::move(path)) {}
    ~FifoReader() { Join(); }

    void Start(std::chrono::microseconds delay)
    {
        std::atomic<bool> running{false};
        m_thread = std::thread([this, delay, &running] {
            running = true;
            std::this_thread::sleep_for(delay);
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            m_opened = true;
            if (fd < 0)
                return;
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                m_data.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
        });
        WaitUntilRunning(running);
    }

    /// Waits for the end; a reader still waiting for a writer that never
    /// came is let go by a writer of the test's own.
    std::string Join()
    {
        if (!m_thread.joinable())
            return m_data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!m_opened && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!m_opened) {
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        m_thread.join();
        return m_data;
    }

private:
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_opened{false};
    std::string m_data;
};

} // namespace

// A reader that opens a FIFO before the writer, or after it, gets every
// byte, and the run ends when the reader has them: the target is never
// closed and reopened under the reader's eyes. More than a pipe's buffer,
// so that a writer that is also a reader of its own pipe would block.
TEST(Faults, FifoReaderGetsEveryByteWhetherItOpensEarlyOrLate)
{
    const ScratchDir dir;
    const auto fifo = dir / "kette.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    constexpr std::size_t Length = 100000;
    const std::string expected = ReferenceSequence(TheSeed, Length, Amino);
    const struct {
        const char* reader;
        std::chrono::microseconds delay;
    } readers[] = {{"early", std::chrono::microseconds(0)}, {"late", std::chrono::microseconds(2000)}};
    for (const auto& reader : readers) {
        for (const bool viaPtngen : {false, true}) {
            int failures = 0;
            for (int attempt = 0; attempt < 40 && failures < 3; ++attempt) {
                // A late reader opens once the writer's child is waiting
                // for it, an early one before that child exists.
                FifoReader cat(fifo);
                cat.Start(reader.delay);
                const ChildResult r = viaPtngen ? ThroughPtngen(Limit::Deadline, fifo, std::to_string(Length))
                                                : ThroughCore(Limit::Deadline, fifo, std::to_string(Length));
                const std::string got = cat.Join();
                if (r.text != "completed" || got != expected) {
                    ++failures;
                    ADD_FAILURE() << "reader " << reader.reader << (viaPtngen ? " via ptngen" : " via the core")
                                  << ", attempt " << attempt << ": " << r.text << ", " << got.size() << " of "
                                  << Length << " bytes";
                }
            }
        }
    }
}

// A file its owner may write but not read is written as `> file` would
// write it; nothing needs reading it back.
TEST(Faults, WriteOnlyFileIsWrittenAsARedirectionWould)
{
    for (const bool viaPtngen : {false, true}) {
        SCOPED_TRACE(viaPtngen ? "via ptngen" : "via the core");
        const ScratchDir dir;
        const auto target = dir / "wo.ptn";
        WriteFile(target, "old content, longer than the new one will be: " + std::string(3000, 'x'));
        if (IsRoot()) {
            ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0); // nobody's, as the child runs
        }
        ASSERT_EQ(::chmod(target.c_str(), 0200), 0);
        const ChildResult r = viaPtngen ? ThroughPtngen(Limit::Unprivileged, target, "2000")
                                        : ThroughCore(Limit::Unprivileged, target, "2000");
        EXPECT_EQ(r.text, "completed");
        ::chmod(target.c_str(), 0600);
        EXPECT_TRUE(ReadFile(target) == ReferenceSequence(TheSeed, 2000, Amino)) << ReadFile(target).size();
    }
}

// Two writers of one file: the second is refused before it truncates
// anything, while the file is open the first one's bytes can still be
// read, and the first run ends with exactly its own bytes.
TEST(Faults, SecondWriterIsRefusedAndTheFirstRunStaysIntact)
{
    for (const bool viaPtngen : {false, true}) {
        SCOPED_TRACE(viaPtngen ? "second via ptngen" : "second via the core");
        const ScratchDir dir;
        const auto target = dir / "kette.ptn";
        constexpr std::uint32_t FirstSeed = 99;
        constexpr std::int32_t Length = 3000000; // a dozen blocks
        ChildResult second;
        std::string seenMeanwhile;
        bool asked = false;
        const auto secondWriterMidway = [&](std::uint64_t done, std::uint64_t) {
            if (asked)
                return;
            asked = true;
            second = viaPtngen ? ThroughPtngen(Limit::None, target, "10") : ThroughCore(Limit::None, target, "10");
            seenMeanwhile = ReadFile(target);
            EXPECT_EQ(seenMeanwhile.size(), done);
        };
        EXPECT_EQ(GenerateRecords(target, std::to_string(Length), SymbolList(), RecordLayout{}, FirstSeed,
                                  secondWriterMidway),
                  Outcome::Completed);
        ASSERT_TRUE(asked);
        EXPECT_EQ(second.text, viaPtngen ? "ptngen: " + target + ": I/O error 11 (locked by another writer)\n"
                                         : "I/O error 11");
        const std::string expected = ReferenceSequence(FirstSeed, Length, Amino);
        EXPECT_TRUE(seenMeanwhile == expected.substr(0, seenMeanwhile.size())) << "the second writer touched it";
        EXPECT_TRUE(ReadFile(target) == expected) << "the first run's file is not its own bytes";
        // Once the first is done, the file is free again.
        EXPECT_EQ(ThroughCore(Limit::None, target, "10").text, "completed");
    }
}

namespace {

// How many write calls this process has made so far (its I/O account), or
// -1 where the kernel keeps none.
long long WriteCalls()
{
    char text[512] = {};
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const char* at = n > 0 ? std::strstr(text, "syscw: ") : nullptr;
    return at ? std::atoll(at + 7) : -1;
}

} // namespace

// A terminal gets each symbol as it is drawn, for the person watching it;
// every other device gets blocks, or /dev/null takes a system call per
// symbol (two billion of them for the longest run).
TEST(Faults, TerminalsGetEachSymbolOtherDevicesGetBlocks)
{
    if (WriteCalls() < 0)
        GTEST_SKIP() << "no I/O accounting in /proc/self/io";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    const struct {
        std::string target;
        long long length;
        long long atLeast, atMost; // write calls
    } cases[] = {
        {"/dev/null", 2000000, 1, 2000000 / static_cast<long long>(WriteBlockSize) + 2},
        {"/dev/zero", 600000, 1, 4},
        {terminal, 300, 300, 300},
    };
    for (const auto& c : cases) {
        const ChildResult r = InChild(Limit::None, [&] {
            const long long before = WriteCalls();
            try {
                GenerateSequence(c.target, std::to_string(c.length), SymbolList(), [] { return TheSeed; });
            } catch (const Exception& e) {
                return ChildResult{1, e.what()};
            }
            return ChildResult{0, std::to_string(WriteCalls() - before)};
        });
        ASSERT_EQ(r.code, 0) << c.target << ": " << r.text;
        const long long calls = std::stoll(r.text);
        EXPECT_GE(calls, c.atLeast) << c.target;
        EXPECT_LE(calls, c.atMost) << c.target;
    }
    // The terminal shows the symbols themselves.
    std::string shown;
    char buffer[512];
    ssize_t n;
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        shown.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_EQ(shown, ReferenceSequence(TheSeed, 300, Amino));
}

// A reader of a FIFO that leaves early ends the run through the failing
// write, never by SIGPIPE: the window stays open and reports it, ptngen ends
// quietly as it does for `ptngen | head`.
TEST(Faults, FifoReaderLeavingEarlyIsABrokenPipeNotASignal)
{
    const ScratchDir dir;
    const auto fifo = dir / "kette.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    for (const bool viaPtngen : {false, true}) {
        SCOPED_TRACE(viaPtngen ? "via ptngen" : "via the core");
        std::string head;
        std::atomic<bool> running{false};
        std::thread reader([&] {
            running = true;
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            char buffer[10];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            head.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            ::close(fd);
        });
        WaitUntilRunning(running);
        const ChildResult r = viaPtngen ? ThroughPtngen(Limit::Deadline, fifo, "200000000")
                                        : ThroughCore(Limit::Deadline, fifo, "200000000");
        reader.join();
        EXPECT_EQ(r.text, viaPtngen ? "completed" : "I/O error 32");
        EXPECT_EQ(head, ReferenceSequence(TheSeed, head.size(), Amino));
    }
}
