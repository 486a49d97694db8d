#include "core/GenerateSequence.h"
#include "cli/Ptngen.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>
#include <streambuf>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

using namespace zufall;
using namespace zufall::test;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

extern char** environ;

namespace {

struct Result {
    int code;
    std::string data; // what went to the data descriptor (standard output)
    std::string out;
    std::string err;
};

#define FastaRule "cannot be used with --fasta: control characters, blanks, '>' and ';' break FASTA records"

class PtngenTest : public testing::Test {
protected:
    ScratchDir dir;
    std::string dataPath; // where standard output goes; empty: a file read back as Result::data

    Result Ptngen(std::vector<std::string> args, SeedSource seedSource = [] { return 0u; })
    {
        return Run(std::move(args), std::move(seedSource), false, {});
    }

    Result Run(std::vector<std::string> args, SeedSource seedSource, bool errIsTerminal,
               std::function<std::chrono::steady_clock::time_point()> clock)
    {
        args.insert(args.begin(), "ptngen");
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        const auto data = dataPath.empty() ? dir / ".stdout" : dataPath;
        const int fd = ::open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::ostringstream out, err;
        const cli::PtngenIo io{fd, out, err, std::move(seedSource), errIsTerminal, std::move(clock)};
        const int code = cli::RunPtngen(static_cast<int>(argv.size()), argv.data(), io);
        ::close(fd);
        return {code, dataPath.empty() ? ReadFile(data) : std::string(), out.str(), err.str()};
    }
};

// The residues of FASTA text: every line that is no header, joined.
std::string Residues(const std::string& fasta)
{
    std::string residues;
    std::istringstream lines(fasta);
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with(">"))
            residues += line;
    return residues;
}

} // namespace

TEST_F(PtngenTest, WritesTheWorkedExampleToStandardOutput)
{
    const Result run = Ptngen({"--seed", "0", "-n", "12"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.data, "aavfgqheikcl");
    EXPECT_EQ(run.err, "");
}

TEST_F(PtngenTest, SameBytesWhetherFileOrStandardOutput)
{
    const auto file = dir / "kette.ptn";
    const Result toFile = Ptngen({"-o", file, "--seed", "4294967295", "--length", "$7D0", "-a", "QW\xC3\xA4 "});
    const Result toStdout = Ptngen({"--output", "-", "--seed=4294967295", "-n", "2000", "--symbols", "QW\xC3\xA4 "});
    EXPECT_EQ(toFile.code, 0);
    EXPECT_EQ(toFile.data, "");
    EXPECT_EQ(ReadFile(file), ReferenceSequence(4294967295u, 2000, "QW\xE4 "));
    EXPECT_EQ(toStdout.data, ReadFile(file));
}

TEST_F(PtngenTest, DefaultsAreTwoThousandAminoAcidsFromTheDefaultSeed)
{
    const Result run = Ptngen({}, [] { return 86399999u; });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.data, ReferenceSequence(86399999u, 2000, "acdefghiklmnpqrstvwy"));
}

TEST_F(PtngenTest, LengthsOfZeroOrLessGiveNothing)
{
    for (const char* length : {"0", "-5", "--length=-5", "$FFFFFFFF"}) {
        const Result run = std::string(length).starts_with("--") ? Ptngen({length, "-a", ""})
                                                               : Ptngen({"-n", length, "-a", ""});
        EXPECT_EQ(run.code, 0) << length << run.err;
        EXPECT_EQ(run.data, "") << length;
    }
}

// --count continues one stream: the records hold, in order, exactly the
// residues of one run as long as all of them, raw and FASTA alike.
TEST_F(PtngenTest, CountedRecordsAreOneContinuingStream)
{
    const std::string longRun = ReferenceSequence(7, 450, "acdefghiklmnpqrstvwy");
    EXPECT_EQ(Ptngen({"--seed", "7", "-n", "450"}).data, longRun);
    EXPECT_EQ(Ptngen({"--seed", "7", "--count", "3", "-n", "150"}).data, longRun);
    const Result fasta = Ptngen({"--seed", "7", "-c", "3", "-n", "150", "--fasta"});
    EXPECT_EQ(fasta.code, 0);
    EXPECT_EQ(Residues(fasta.data), longRun);
    EXPECT_EQ(Ptngen({"--seed", "7", "-c", "3", "-n", "150", "--fasta", "-o", dir / "k.fasta"}).code, 0);
    EXPECT_EQ(ReadFile(dir / "k.fasta"), fasta.data);
}

TEST_F(PtngenTest, FastaLayoutFollowsTheOptions)
{
    const std::string r = ReferenceSequence(0, 24, "acdefghiklmnpqrstvwy"); // aavfgqheikcl...
    const struct {
        std::vector<std::string> args;
        std::string data;
    } cases[] = {
        {{"-n", "12", "-w", "5"}, ">zufall_1 seed=0\n" + r.substr(0, 5) + "\n" + r.substr(5, 5) + "\n" + r.substr(10, 2) + "\n"},
        {{"-n", "10", "--width=5"}, ">zufall_1 seed=0\n" + r.substr(0, 5) + "\n" + r.substr(5, 5) + "\n"},
        {{"-n", "12", "-w", "0"}, ">zufall_1 seed=0\n" + r.substr(0, 12) + "\n"},
        {{"-n", "12"}, ">zufall_1 seed=0\n" + r.substr(0, 12) + "\n"}, // shorter than the default width
        {{"-n", "12", "-c", "2", "-w", "12"},
         ">zufall_1 seed=0\n" + r.substr(0, 12) + "\n>zufall_2 seed=0\n" + r.substr(12, 12) + "\n"},
        {{"-n", "0", "-c", "2"}, ">zufall_1 seed=0\n>zufall_2 seed=0\n"},
        {{"-n", "-4"}, ">zufall_1 seed=0\n"},
        {{"-c", "0"}, ""},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.end(), {"--fasta", "--seed", "0"});
        const Result run = Ptngen(args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.data, c.data) << testing::PrintToString(c.args);
    }
    // The default width.
    const Result run = Ptngen({"--fasta", "--seed", "3", "-n", "121"});
    const std::string d = ReferenceSequence(3, 121, "acdefghiklmnpqrstvwy");
    EXPECT_EQ(run.data, ">zufall_1 seed=3\n" + d.substr(0, 60) + "\n" + d.substr(60, 60) + "\n" + d.substr(120) + "\n");
}

TEST_F(PtngenTest, ZeroRecordsStillCreateTheFile)
{
    const auto target = dir / "none.ptn";
    WriteFile(target, "old");
    EXPECT_EQ(Ptngen({"-c", "0", "-o", target}).code, 0);
    EXPECT_EQ(ReadFile(target), "");
}

TEST_F(PtngenTest, VerboseTellsTheSeedThatRepeatsTheRun)
{
    const Result run = Ptngen({"-v", "-n", "300", "--fasta"}, [] { return 86399999u; });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "ptngen: seed 86399999\n");
    EXPECT_EQ(Ptngen({"--seed", "86399999", "-n", "300", "--fasta"}, [] { return 1u; }).data, run.data);
    EXPECT_EQ(Ptngen({"--verbose", "--seed", "5", "-n", "0"}).err, "ptngen: seed 5\n");
    EXPECT_EQ(Ptngen({"--seed", "5"}).err, "");
}

// The bar appears only on a terminal and only once a run has taken a
// second; it is taken off the line at the end, so the terminal is left
// with the seed line alone.
TEST_F(PtngenTest, ProgressBarOnlyOnATerminalAfterASecond)
{
    using namespace std::chrono_literals;
    const struct {
        bool terminal;
        std::chrono::milliseconds step; // how far the clock moves per reading
        bool bar;
    } cases[] = {{true, 400ms, true}, {false, 400ms, false}, {true, 0ms, false}, {true, 50ms, false}, {true, 100ms, true}};
    for (const auto& c : cases) {
        auto now = std::chrono::steady_clock::time_point{};
        const auto clock = [&now, step = c.step] { return now += step; };
        // Twelve blocks (a run this short goes in WriteBlockSize blocks):
        // twelve readings of the clock after the first.
        const std::size_t length = 12 * WriteBlockSize - 5;
        const Result run =
            Run({"-v", "--seed", "1", "-n", std::to_string(length), "-o", dir / "big.ptn"}, {}, c.terminal, clock);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(ReadFile(dir / "big.ptn"), ReferenceSequence(1, length, "acdefghiklmnpqrstvwy"));
        if (c.bar) {
            EXPECT_THAT(run.err, StartsWith("ptngen: seed 1\n\rptngen: [")) << c.step.count();
            EXPECT_THAT(run.err, HasSubstr("[" + std::string(40, '#') + "] 100%"));
            EXPECT_THAT(run.err, EndsWith("100%\r" + std::string(55, ' ') + "\r"));
        } else {
            EXPECT_EQ(run.err, "ptngen: seed 1\n") << c.terminal << c.step.count();
        }
    }
}

// A failure names the file and adds the host's reason to the message the
// window would show.
TEST_F(PtngenTest, FailuresExitOneNamingTheFileAndTheReason)
{
    ::mkdir((dir / "folder").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        std::string err;
        const char* data = "/dev/null"; // standard output
    };
    const Case cases[] = {
        {{"-o", dir / "folder"}, "ptngen: " + dir / "folder" + ": File access denied (Is a directory)\n"},
        {{"-o", dir / "missing/x.ptn"},
         "ptngen: " + dir / "missing/x.ptn" + ": Invalid filename (No such file or directory)\n"},
        {{"-o", "/dev/full"}, "ptngen: /dev/full: I/O error 28 (No space left on device)\n"},
        {{"-o", "/dev/full", "--fasta", "-c", "3"}, "ptngen: /dev/full: I/O error 28 (No space left on device)\n"},
        {{}, "ptngen: standard output: I/O error 28 (No space left on device)\n", "/dev/full"},
        // Compressed on several threads, written on this one: the reason survives.
        {{"-o", dir / "full.gz", "--fasta", "-c", "3", "-j", "2"},
         "ptngen: " + dir / "full.gz" + ": I/O error 28 (No space left on device)\n"},
    };
    ASSERT_EQ(::symlink("/dev/full", (dir / "full.gz").c_str()), 0);
    for (const auto& c : cases) {
        dataPath = c.data;
        const Result run = Ptngen(c.args);
        EXPECT_EQ(run.code, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(PtngenTest, UsageErrorsExitTwoWithOneLineAndWriteNothing)
{
    const auto target = dir / "never.ptn";
    WriteFile(target, "old");
    struct Case {
        std::vector<std::string> args;
        std::string says;   // the line without "ptngen: " and the hint
        bool exact = true;  // false: CLI11's own words, which contain `says`
    };
    const Case cases[] = {
        {{"--frobnicate"}, "--frobnicate", false},
        {{"--seed", "-1"}, "--seed: '-1' is not a number from 0 to 4294967295"},
        {{"-s", "4294967296"}, "--seed: '4294967296' is not a number from 0 to 4294967295"},
        {{"--seed", "12x"}, "--seed: '12x' is not a number from 0 to 4294967295"},
        {{"--seed", ""}, "--seed: '' is not a number from 0 to 4294967295"},
        {{"--seed", "+1"}, "--seed: '+1' is not a number from 0 to 4294967295"},
        {{"-a", "abcdefghijklmnopqrstu"}, "--symbols: at most 20 symbols, got 21"},
        {{"-a", "ab\xCE\xB1"}, "--symbols: '\xCE\xB1' cannot be written in Windows-1252"},
        {{"-n"}, "--length", false},
        {{"extra"}, "extra", false},
        {{"--count", "-1"}, "--count: '-1' is not a number from 0 to 4294967295"},
        {{"-c", "4294967296"}, "--count: '4294967296' is not a number from 0 to 4294967295"},
        {{"--fasta", "-w", "0x10"}, "--width: '0x10' is not a number from 0 to 4294967295"},
        {{"-w", "10"}, "--width requires --fasta", false},
        // What the core would refuse is refused here, before anything.
        {{"-n", "12x"}, "--length: '12x' is not a valid integer value"},
        {{"--length", "2147483648"}, "--length: '2147483648' is not a valid integer value"},
        {{"-n", " 1 "}, "--length: ' 1 ' is not a valid integer value"},
        {{"-a", "", "-n", "1"}, "--symbols: List index out of bounds (0)"},
        {{"-a", "", "--fasta", "-c", "2"}, "--symbols: List index out of bounds (0)"},
        {{"-o", ""}, "--output: no target file given"},
        {{"-j", "0"}, "--threads: '0' is not a number from 1 to 256"},
        {{"-j", "257"}, "--threads: '257' is not a number from 1 to 256"},
        {{"--threads", "two"}, "--threads: 'two' is not a number from 0 to 4294967295"},
        {{"-o", "-", "--index", "--fasta"}, "--index: needs a target file (-o FILE)"},
        {{"--index"}, "--index: a raw file needs no index; use --fasta or a .gz/.bgz target"},
        {{"--index", "--fasta", "--upper"},
         "--index: not with --composition, --lengths-from, --id-prefix, --upper or --lower"},
        {{"-o", "<Zieldatei>"}, "--output: no target file given"},
        // Symbols a FASTA reader would take for a header, a comment, a
        // separator or a line's end.
        {{"--fasta", "-a", "A>"}, "--symbols: '>' " FastaRule},
        {{"--fasta", "-a", "A;"}, "--symbols: ';' " FastaRule},
        {{"--fasta", "-a", "A B"}, "--symbols: U+0020 " FastaRule},
        {{"--fasta", "-a", "A\xC2\xA0"}, "--symbols: U+00A0 " FastaRule},
        {{"--fasta", "-a", "A\n"}, "--symbols: U+000A " FastaRule},
        {{"--fasta", "-a", "\tA"}, "--symbols: U+0009 " FastaRule},
        {{"-a", "A\x7F", "--fasta"}, "--symbols: U+007F " FastaRule},
        // Not UTF-8: a Latin-1 locale's a-umlaut, a cut-off character, an
        // over-long form, half a surrogate pair.
        {{"-a", "a\xE4"}, "--symbols: not valid UTF-8: byte 0xE4"},
        {{"-a", "ab\xC3"}, "--symbols: not valid UTF-8: byte 0xC3"},
        {{"-a", "\xC0\xAF"}, "--symbols: not valid UTF-8: byte 0xC0"},
        {{"-a", "\xED\xA0\x80"}, "--symbols: not valid UTF-8: byte 0xED"},
        {{"-a", "\x80"}, "--symbols: not valid UTF-8: byte 0x80"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        if (std::find(args.begin(), args.end(), "-o") == args.end())
            args.insert(args.begin(), {"-o", target});
        const Result run = Ptngen(args);
        EXPECT_EQ(run.code, 2) << c.says;
        if (c.exact) {
            EXPECT_EQ(run.err, "ptngen: " + c.says + "; see 'ptngen --help'\n");
        } else {
            EXPECT_THAT(run.err, StartsWith("ptngen: ")) << c.says;
            EXPECT_THAT(run.err, HasSubstr(c.says));
            EXPECT_THAT(run.err, EndsWith("; see 'ptngen --help'\n"));
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_EQ(run.data, "");
        EXPECT_EQ(ReadFile(target), "old") << c.says;
    }
}

// The same symbols are fine in raw files, and FASTA takes any other
// printable one.
TEST_F(PtngenTest, FastaRefusesOnlySymbolsThatBreakIt)
{
    const Result raw = Ptngen({"-a", "A> ;\n", "--seed", "2", "-n", "50"});
    EXPECT_EQ(raw.code, 0);
    EXPECT_EQ(raw.data, ReferenceSequence(2, 50, "A> ;\n"));
    const Result fasta = Ptngen({"--fasta", "-a", "*-.\xC3\xA4~", "--seed", "2", "-n", "50"});
    EXPECT_EQ(fasta.code, 0) << fasta.err;
    EXPECT_EQ(Residues(fasta.data), ReferenceSequence(2, 50, "*-.\xE4~"));
}

// Without --seed, runs within one millisecond (many per millisecond here)
// still get seeds of their own.
TEST_F(PtngenTest, DefaultSeedsDifferWithinOneMillisecond)
{
    std::set<std::string> seeds;
    constexpr int Runs = 200;
    for (int i = 0; i < Runs; ++i) {
        const Result run = Ptngen({"-v", "-n", "0"}, SeedSource{});
        EXPECT_THAT(run.err, testing::MatchesRegex("ptngen: seed [0-9]+\n"));
        seeds.insert(run.err);
    }
    EXPECT_EQ(seeds.size(), static_cast<std::size_t>(Runs));
}

// -s is the seed, as in the field's other tools; -a (alphabet) the symbols.
TEST_F(PtngenTest, ShortSIsTheSeedShortAIsTheSymbols)
{
    EXPECT_EQ(Ptngen({"-s", "11", "-n", "20"}).data, ReferenceSequence(11, 20, "acdefghiklmnpqrstvwy"));
    EXPECT_EQ(Ptngen({"-s", "11", "-n", "20"}).data, Ptngen({"--seed", "11", "-n", "20"}).data);
    EXPECT_EQ(Ptngen({"-a", "ACGT", "-s", "7", "-n", "30"}).data, ReferenceSequence(7, 30, "ACGT"));
    EXPECT_EQ(Ptngen({"--symbols", "ACGT", "--seed=7", "-n", "30"}).data, ReferenceSequence(7, 30, "ACGT"));
}

TEST_F(PtngenTest, TwentySymbolsAreAllowed)
{
    const Result run = Ptngen({"-a", "abcdefghijklmnopqrst", "--seed", "1", "-n", "500"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.data, ReferenceSequence(1, 500, "abcdefghijklmnopqrst"));
}

TEST_F(PtngenTest, HelpGivesEveryOptionWithItsDefault)
{
    const Result help = Ptngen({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_THAT(help.out, StartsWith("Usage: ptngen [OPTIONS]\n"));
    const struct {
        const char* option;
        const char* byDefault; // nullptr: an action, no setting
    } options[] = {
        {"-o, --output FILE", "-"},
        {"-n, --length LENGTH", "2000"},
        {"-a, --symbols SYMBOLS", "acdefghiklmnpqrstvwy"},
        {"-s, --seed N", "a random seed from the system"},
        {"-c, --count N", "1"},
        {"    --fasta", "off, the symbols back to back"},
        {"-w, --width N", "60"},
        {"-j, --threads N", "the processors"},
        {"    --index", "off"},
        {"-v, --verbose", "off"},
        {"    --composition MIX", "uniform"},
        {"    --lengths-from FILE", nullptr},
        {"    --id-prefix TEXT", "zufall_"},
        {"    --upper", nullptr},
        {"    --lower", nullptr},
        {"-h, --help", nullptr},
        {"    --version", nullptr},
    };
    int listed = 0;
    for (const auto& o : options) {
        // An option's entry runs from its name to the next line that starts
        // a new option.
        const auto start = help.out.find("\n  " + std::string(o.option));
        ASSERT_NE(start, std::string::npos) << o.option;
        const auto end = help.out.find("\n  -", start + 1);
        const auto next = help.out.find("\n      --", start + 1);
        const std::string entry = help.out.substr(start, std::min(end, next) - start);
        if (o.byDefault) {
            EXPECT_THAT(entry, HasSubstr(std::string("(default: ") + o.byDefault + ")")) << entry;
        }
        ++listed;
    }
    // No option is left out of the table above: count the lines that
    // start an option ("  -x, --name" or "      --name").
    int lines = 0;
    std::istringstream text(help.out);
    for (std::string line; std::getline(text, line);)
        lines += line.starts_with("      --") ||
                 (line.size() > 8 && line.starts_with("  -") && line.compare(4, 4, ", --") == 0);
    EXPECT_EQ(lines, listed);
}

TEST_F(PtngenTest, VersionComesFromTheBuild)
{
    const Result version = Ptngen({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("ptngen ") + PROJECT_VERSION + "\n");
}

namespace {

// An output that takes nothing: each write fails as a full disk's does.
class FullDevice : public std::streambuf {
protected:
    int overflow(int) override
    {
        errno = ENOSPC;
        return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override
    {
        errno = ENOSPC;
        return 0;
    }
};

} // namespace

// Help or version that could not be written is a failure, as with the
// standard tools (`ptngen --version > /dev/full`).
TEST(PtngenOutput, HelpAndVersionThatCannotBeWrittenExitOne)
{
    const std::vector<std::vector<const char*>> cases = {
        {"--help"}, {"-h"}, {"--version"}, {"shuffle", "--help"}, {"decoy", "-h"},
    };
    for (auto args : cases) {
        FullDevice full;
        std::ostream out(&full);
        std::ostringstream err;
        args.insert(args.begin(), "ptngen");
        const cli::PtngenIo io{-1, out, err};
        const std::string shown = testing::PrintToString(args);
        EXPECT_EQ(cli::RunPtngen(static_cast<int>(args.size()), args.data(), io), 1) << shown;
        EXPECT_EQ(err.str(), "ptngen: standard output: I/O error 28 (No space left on device)\n") << shown;
    }
}

namespace {

// Starts the real ptngen with `args`, its standard output on `out` and its
// standard error on `err`; returns the process id.
pid_t Spawn(std::vector<std::string> args, int out, int err)
{
    args.insert(args.begin(), PTNGEN_BINARY);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, PTNGEN_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int ExitStatus(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The exit status, or -1 for a run still going after ten seconds, which is
// then ended: a run that never ends fails its test instead of hanging it.
int ExitStatusWithin10s(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(PtngenBinary, PrintsTheWorkedExample)
{
    FILE* pipe = ::popen(PTNGEN_BINARY " --seed 0 -n 12", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    const int status = ::pclose(pipe);
    EXPECT_EQ(std::string(buffer, n), "aavfgqheikcl");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// `ptngen -n 200000000 | head -c 10`: the reader leaves early, ptngen ends
// at its next write, says nothing and exits 0 (not killed by SIGPIPE); the
// same when standard output is named as the target, and for shuffle and
// decoy, whose threads are then still reading and making records.
TEST(PtngenBinary, ReaderClosingThePipeEndsTheRunQuietly)
{
    const ScratchDir dir;
    // Records enough for many batches, more than a pipe holds.
    std::string records;
    for (int i = 0; i < 20000; ++i)
        records += ">r" + std::to_string(i) + "\n" + std::string(300 + i % 200, "ACDEFGHIKLMNPQRSTVWY"[i % 20]) + "\n";
    WriteFile(dir / "in.fa", records);
    const std::string input = dir / "in.fa";
    const std::vector<std::string> cases[] = {
        {"--seed=1", "-n", "200000000"},
        {"--fasta", "-n", "200000000"},
        {"-o", "/dev/stdout", "-n", "200000000"},
        {"-o", "/dev/stdout", "--fasta", "-n", "200000000"},
        {"-o", "/dev/fd/1", "-n", "200000000"},
        {"--output=/proc/self/fd/1", "-n", "200000000"},
        {"shuffle", "-s", "1", "-c", "50", input},
        {"shuffle", "--reverse", "-j", "3", "-o", "/dev/stdout", input},
        {"decoy", "-m", "shuffle", "-s", "1", input},
        {"decoy", "-j", "1", "-o", "/dev/fd/1", input},
    };
    for (const auto& args : cases) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = Spawn(args, fds[1], err);
        ::close(fds[1]);
        ::close(err);
        char head[10];
        EXPECT_EQ(::read(fds[0], head, sizeof head), static_cast<ssize_t>(sizeof head));
        ::close(fds[0]);
        EXPECT_EQ(ExitStatusWithin10s(pid), 0) << testing::PrintToString(args);
        EXPECT_EQ(ReadFile(dir / "err"), "") << testing::PrintToString(args);
    }
}

TEST(PtngenBinary, VersionAndHelpIntoAFullDeviceExitOne)
{
    const ScratchDir dir;
    for (const char* option : {"--version", "--help"}) {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = Spawn({option}, full, err);
        ::close(full);
        ::close(err);
        EXPECT_EQ(ExitStatus(pid), 1) << option;
        EXPECT_EQ(ReadFile(dir / "err"), "ptngen: standard output: I/O error 28 (No space left on device)\n");
    }
}

// Runs started side by side (`xargs -P 8`) without --seed must not repeat
// one another: the default seed comes from the system's random source, not
// from the clock's millisecond, which such runs share. The runs wait at a
// barrier and start together.
TEST(PtngenBinary, RunsStartedTogetherGetDistinctSeeds)
{
    const ScratchDir dir;
    constexpr int Runs = 48;
    int barrier[2];
    ASSERT_EQ(::pipe2(barrier, O_CLOEXEC), 0);
    std::string binary = PTNGEN_BINARY;
    std::string v = "-v", n = "-n", zero = "0";
    char* argv[] = {binary.data(), v.data(), n.data(), zero.data(), nullptr};
    std::vector<pid_t> pids;
    for (int i = 0; i < Runs; ++i) {
        const int err = ::open((dir / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(barrier[1]);
            char c;
            while (::read(barrier[0], &c, 1) < 0 && errno == EINTR) {
            }
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::close(err);
        pids.push_back(pid);
    }
    ::close(barrier[0]);
    ::close(barrier[1]); // all go
    std::set<std::string> seeds;
    for (int i = 0; i < Runs; ++i) {
        EXPECT_EQ(ExitStatus(pids[static_cast<std::size_t>(i)]), 0);
        const std::string said = ReadFile(dir / std::to_string(i));
        EXPECT_THAT(said, testing::MatchesRegex("ptngen: seed [0-9]+\n"));
        seeds.insert(said);
    }
    EXPECT_EQ(seeds.size(), static_cast<std::size_t>(Runs)) << "runs started together shared a seed";
}

// Nothing is shared between runs (no fixed temporary name, no lock), so
// two runs into different files at the same time both complete.
TEST(PtngenBinary, TwoRunsAtOnceBothComplete)
{
    const ScratchDir dir;
    const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t first = Spawn({"--seed", "1", "-n", "4000000", "-o", dir / "a.ptn"}, err, err);
    const pid_t second = Spawn({"--seed", "2", "-n", "4000000", "-o", dir / "b.ptn", "--fasta"}, err, err);
    ::close(err);
    EXPECT_EQ(ExitStatus(first), 0);
    EXPECT_EQ(ExitStatus(second), 0);
    EXPECT_EQ(ReadFile(dir / "err"), "");
    EXPECT_EQ(ReadFile(dir / "a.ptn"), ReferenceSequence(1, 4000000, "acdefghiklmnpqrstvwy"));
    EXPECT_EQ(Residues(ReadFile(dir / "b.ptn")), ReferenceSequence(2, 4000000, "acdefghiklmnpqrstvwy"));
}

namespace {

// Runs a shell command line; returns its exit status.
int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string Ptngen(const std::string& args)
{
    return std::string(PTNGEN_BINARY) + " " + args;
}

} // namespace

// A .gz target is BGZF: gzip reads back the plain run's bytes; with
// --index, the .fai is the one samtools builds from the plain file, the
// .gzi the one bgzip builds from the compressed one, and samtools fetches
// each record as written. Runs by turns and on two threads (the last,
// 40 MB), records across BGZF's 64 KiB blocks and lines of several widths.
TEST(PtngenBinary, CompressedFilesAreReadBackByTheToolsOfTheField)
{
    const ScratchDir dir;
    const struct {
        std::string args;
        std::vector<std::string> fetch; // records samtools fetches from the .gz
    } cases[] = {
        {"--fasta -c 3 -n 70000", {"zufall_2", "zufall_3"}},
        {"--fasta -c 2500 -n 37 -w 10", {"zufall_1", "zufall_999", "zufall_2500"}},
        {"--fasta -c 3000 -n 300", {"zufall_1", "zufall_2999"}},
        {"--fasta -c 4 -n 65280 -w 0", {"zufall_4"}},
        {"--fasta -c 1 -n 40000000 -j 2", {"zufall_1"}},
        {"-c 3 -n 100000", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const bool fasta = c.args.find("--fasta") != std::string::npos;
        const std::string plain = dir / "plain.fa";
        const std::string packed = dir / "packed.fa.gz";
        ::unlink((packed + ".fai").c_str());
        ASSERT_EQ(Shell(Ptngen("-s 9 " + c.args + " -o " + plain + (fasta ? " --index" : ""))), 0);
        ASSERT_EQ(Shell(Ptngen("-s 9 " + c.args + " -o " + packed + " --index")), 0);
        ASSERT_EQ(Shell("gzip -dc " + packed + " > " + dir / "unpacked"), 0);
        EXPECT_TRUE(ReadFile(dir / "unpacked") == ReadFile(plain));
        ASSERT_EQ(Shell("cp " + packed + " " + dir / "again.fa.gz" + " && bgzip -r " + dir / "again.fa.gz"), 0);
        EXPECT_EQ(ReadFile(packed + ".gzi"), ReadFile(dir / "again.fa.gz.gzi"));
        if (!fasta) {
            EXPECT_FALSE(Exists(packed + ".fai"));
            continue;
        }
        ASSERT_EQ(Shell("cp " + plain + " " + dir / "ref.fa" + " && samtools faidx " + dir / "ref.fa"), 0);
        EXPECT_EQ(ReadFile(plain + ".fai"), ReadFile(dir / "ref.fa.fai"));
        EXPECT_EQ(ReadFile(packed + ".fai"), ReadFile(dir / "ref.fa.fai"));
        const std::string text = ReadFile(plain);
        for (const std::string& name : c.fetch) {
            ASSERT_EQ(Shell("samtools faidx -n 1000000000 " + packed + " " + name + " > " + dir / "fetched"), 0);
            // The record as written, its residues on one line as asked for.
            const auto start = text.find(">" + name + " ");
            ASSERT_NE(start, std::string::npos);
            const auto body = text.find('\n', start) + 1;
            auto end = text.find('>', body);
            std::string residues = text.substr(body, end == std::string::npos ? std::string::npos : end - body);
            residues.erase(std::remove(residues.begin(), residues.end(), '\n'), residues.end());
            EXPECT_TRUE(ReadFile(dir / "fetched") == ">" + name + "\n" + residues + "\n") << name;
        }
    }
}

// A reader of a FIFO named *.gz that leaves early ends the compressed run
// quietly, as it ends a plain one.
TEST(PtngenBinary, ReaderLeavingACompressedFifoEndsTheRunQuietly)
{
    // htslib (1.16) does not free a BGZF stream whose flush failed: its
    // close returns early. ptngen ends right after; in sanitizer builds
    // that one stream would be reported at exit as a leak.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    const ScratchDir dir;
    const std::string fifo = dir / "out.gz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = Spawn({"-n", "400000000", "-j", "2", "-o", fifo}, 1, err);
    ::close(err);
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char head[18];
    EXPECT_EQ(::read(fd, head, sizeof head), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(std::string(head, 4), "\x1f\x8b\x08\x04"); // gzip with an extra field: BGZF
    ::close(fd);
    EXPECT_EQ(ExitStatusWithin10s(pid), 0);
    EXPECT_EQ(ReadFile(dir / "err"), "");
    if (asan)
        ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
}

// Draws with a composition and shuffles write .gz targets as BGZF too.
TEST(PtngenBinary, EveryCommandCompressesAGzTarget)
{
    const ScratchDir dir;
    const std::string draw = "-s 4 --fasta -c 50 -n 3000 --composition swissprot -j 2 -o ";
    ASSERT_EQ(Shell(Ptngen(draw + dir / "drawn.fa")), 0);
    ASSERT_EQ(Shell(Ptngen(draw + dir / "drawn.fa.bgz")), 0);
    ASSERT_EQ(Shell(Ptngen("shuffle -s 3 -o " + dir / "shuffled.fa " + dir / "drawn.fa")), 0);
    ASSERT_EQ(Shell(Ptngen("shuffle -s 3 -o " + dir / "shuffled.fa.gz " + dir / "drawn.fa.bgz")), 0);
    for (const std::string name : {"drawn.fa", "shuffled.fa"}) {
        const std::string packed = dir / name + (name == "drawn.fa" ? ".bgz" : ".gz");
        EXPECT_EQ(Shell("bgzip -t " + packed), 0) << name;
        ASSERT_EQ(Shell("gzip -dc < " + packed + " > " + dir / "unpacked"), 0);
        EXPECT_TRUE(ReadFile(dir / "unpacked") == ReadFile(dir / name)) << name;
    }
}

// Drawn letters are deflated by our own coder where they are many and
// headers few, by htslib's matching where they are not (short records,
// few symbols, a skewed composition): either way the file is at most 2 %
// larger than bgzip's at its default level, and reads back.
TEST(PtngenBinary, CompressedDrawsAreNoLargerThanBgzipMakesThem)
{
    const ScratchDir dir;
    for (const std::string args :
         {"-n 3000000", "--fasta -c 1000 -n 3000", "--fasta -c 10000 -n 300", "--fasta -c 30000 -n 100",
          "--fasta -c 100000 -n 10 -w 0", "-a ACGT -n 3000000", "-a A -n 300000", "-a ACDEFGHIKL --fasta -c 3000 -n 300",
          "--fasta -c 300 -n 10000 --composition swissprot",
          "-n 3000000 --composition A=90,C=1,D=1,E=1,F=1,G=1,H=1,I=1,K=1,L=1"}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(Shell(Ptngen("-s 1234567890 -j 2 " + args + " -o " + dir / "ours.gz")), 0);
        ASSERT_EQ(Shell(Ptngen("-s 1234567890 " + args + " | bgzip -c > " + dir / "theirs.gz")), 0);
        ASSERT_EQ(Shell("bgzip -dc " + dir / "theirs.gz" + " > " + dir / "theirs.plain" + " && gzip -dc " +
                        dir / "ours.gz" + " | cmp -s - " + dir / "theirs.plain"),
                  0);
        const double ours = static_cast<double>(ReadFile(dir / "ours.gz").size());
        const double theirs = static_cast<double>(ReadFile(dir / "theirs.gz").size());
        EXPECT_LE(ours, theirs * 1.02) << ours / theirs;
    }
}

// The default command needs no compression library, so it loads none: a
// short run starts faster without htslib and the five libraries it pulls
// in. A compressed target loads what it needs.
TEST(PtngenBinary, LoadsCompressionLibrariesOnlyForCompressedTargets)
{
    const ScratchDir dir;
    const auto loaded = [&](const std::string& args) {
        EXPECT_EQ(Shell("LD_DEBUG=files " + Ptngen(args) + " 2> " + dir / "loader"), 0) << args;
        const std::string log = ReadFile(dir / "loader");
        std::string names;
        for (const char* name : {"libhts", "libdeflate", "libz.", "liblzma", "libbz2", "libhtscodecs"})
            if (log.find(name) != std::string::npos)
                names += std::string(names.empty() ? "" : " ") + name;
        return names;
    };
    EXPECT_EQ(loaded("-n 2000 -o " + dir / "a.ptn"), "");
    EXPECT_EQ(loaded("--fasta -c 3 -o " + dir / "a.fa --index"), "");
    const std::string all = "libhts libdeflate libz. liblzma libbz2 libhtscodecs";
    EXPECT_EQ(loaded("--fasta -c 3 -o " + dir / "a.fa.gz"), all);
    EXPECT_EQ(loaded("shuffle -o " + dir / "b.fa " + dir / "a.fa.gz"), all);
}

// A compressed target that fails is reported with the system's reason,
// also where the compressing threads met it (htslib's threads, for
// shuffle), not as an I/O error 5 that says nothing.
TEST(PtngenBinary, CompressedWriteFailuresKeepTheirReason)
{
    const ScratchDir dir;
    ASSERT_EQ(::symlink("/dev/full", (dir / "full.gz").c_str()), 0);
    ASSERT_EQ(Shell(Ptngen("-s 2 --fasta -c 200 -n 3000 -o " + dir / "in.fa")), 0);
    const std::string expected = "ptngen: " + dir / "full.gz" + ": I/O error 28 (No space left on device)\n";
    for (const std::string& args : std::vector<std::string>{"--fasta -c 200 -n 3000 -j 2 -o",
                                                             "--composition swissprot -c 200 -n 3000 -j 2 -o",
                                                             "shuffle -j 2 " + dir / "in.fa" + " -o"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Shell(Ptngen(args + " " + dir / "full.gz") + " 2> " + dir / "err"), 1);
        EXPECT_EQ(ReadFile(dir / "err"), expected);
    }
}
