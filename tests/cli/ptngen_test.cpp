#include "GenerateSequence.h"
#include "Ptngen.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

class PtngenTest : public testing::Test {
protected:
    ScratchDir dir;

    Result Ptngen(std::vector<std::string> args, SeedSource clockSeed = [] { return 0u; })
    {
        return Run(std::move(args), std::move(clockSeed), false, {});
    }

    Result Run(std::vector<std::string> args, SeedSource clockSeed, bool errIsTerminal,
               std::function<std::chrono::steady_clock::time_point()> clock)
    {
        args.insert(args.begin(), "ptngen");
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        const auto dataPath = dir / ".stdout";
        const int fd = ::open(dataPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::ostringstream out, err;
        const cli::PtngenIo io{fd, out, err, std::move(clockSeed), errIsTerminal, std::move(clock)};
        const int code = cli::RunPtngen(static_cast<int>(argv.size()), argv.data(), io);
        ::close(fd);
        return {code, ReadFile(dataPath), out.str(), err.str()};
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
    const Result toFile = Ptngen({"-o", file, "--seed", "4294967295", "--length", "$7D0", "-s", "QW\xC3\xA4 "});
    const Result toStdout = Ptngen({"--output", "-", "--seed=4294967295", "-n", "2000", "--symbols", "QW\xC3\xA4 "});
    EXPECT_EQ(toFile.code, 0);
    EXPECT_EQ(toFile.data, "");
    EXPECT_EQ(ReadFile(file), ReferenceSequence(4294967295u, 2000, "QW\xE4 "));
    EXPECT_EQ(toStdout.data, ReadFile(file));
}

TEST_F(PtngenTest, DefaultsAreTwoThousandAminoAcidsSeededByTheClock)
{
    const Result run = Ptngen({}, [] { return 86399999u; });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.data, ReferenceSequence(86399999u, 2000, "acdefghiklmnpqrstvwy"));
}

TEST_F(PtngenTest, LengthsOfZeroOrLessGiveNothing)
{
    for (const char* length : {"0", "-5", "--length=-5", "$FFFFFFFF"}) {
        const Result run = std::string(length).starts_with("--") ? Ptngen({length, "-s", ""})
                                                               : Ptngen({"-n", length, "-s", ""});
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
        const Result run = Run({"-v", "--seed", "1", "-n", "3000000", "-o", dir / "big.ptn"}, {}, c.terminal, clock);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(ReadFile(dir / "big.ptn"), ReferenceSequence(1, 3000000, "acdefghiklmnpqrstvwy"));
        if (c.bar) {
            EXPECT_THAT(run.err, StartsWith("ptngen: seed 1\n\rptngen: [")) << c.step.count();
            EXPECT_THAT(run.err, HasSubstr("[" + std::string(40, '#') + "] 100%"));
            EXPECT_THAT(run.err, EndsWith("100%\r" + std::string(55, ' ') + "\r"));
        } else {
            EXPECT_EQ(run.err, "ptngen: seed 1\n") << c.terminal << c.step.count();
        }
    }
}

TEST_F(PtngenTest, GenerationErrorsExitOneWithTheMessage)
{
    ::mkdir((dir / "folder").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"-n", "12x"}, "ptngen: '12x' is not a valid integer value\n"},
        {{"-n", "2147483648", "-o", dir / "big.ptn"}, "ptngen: '2147483648' is not a valid integer value\n"},
        {{"-s", "", "-n", "1"}, "ptngen: List index out of bounds (0)\n"},
        {{"-s", "", "-n", "1", "--fasta", "-c", "2"}, "ptngen: List index out of bounds (0)\n"},
        {{"-o", ""}, "ptngen: Es wurde keine Zieldatei angegeben\n"},
        {{"-o", "<Zieldatei>"}, "ptngen: Es wurde keine Zieldatei angegeben\n"},
        {{"-o", dir / "folder"}, "ptngen: File access denied\n"},
        {{"-o", dir / "missing/k.ptn"}, "ptngen: Invalid filename\n"},
        {{"-o", "/dev/full"}, "ptngen: I/O error 28\n"},
        {{"-o", "/dev/full", "--fasta", "-c", "3"}, "ptngen: I/O error 28\n"},
    };
    for (const auto& c : cases) {
        const Result run = Ptngen(c.args);
        EXPECT_EQ(run.code, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.data, "");
    }
    EXPECT_FALSE(Exists(dir / "big.ptn"));
}

TEST_F(PtngenTest, UsageErrorsExitTwoWithOneLineAndWriteNothing)
{
    const auto target = dir / "never.ptn";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--seed", "-1"}, "--seed: '-1' is not a number from 0 to 4294967295"},
        {{"--seed", "4294967296"}, "--seed: '4294967296' is not a number from 0 to 4294967295"},
        {{"--seed", "12x"}, "--seed: '12x' is not a number from 0 to 4294967295"},
        {{"--seed", ""}, "--seed"},
        {{"--seed", "+1"}, "'+1'"},
        {{"-s", "abcdefghijklmnopqrstu"}, "--symbols: at most 20 symbols, got 21"},
        {{"-s", "ab\xCE\xB1"}, "--symbols: '\xCE\xB1' cannot be written in Windows-1252"},
        {{"-n"}, "--length"},
        {{"extra"}, "extra"},
        {{"--count", "-1"}, "--count: '-1' is not a number from 0 to 4294967295"},
        {{"-c", "4294967296"}, "--count: '4294967296'"},
        {{"--fasta", "-w", "0x10"}, "--width: '0x10' is not a number from 0 to 4294967295"},
        {{"-w", "10"}, "--width requires --fasta"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.begin(), {"-o", target});
        const Result run = Ptngen(args);
        EXPECT_EQ(run.code, 2) << c.says;
        EXPECT_THAT(run.err, StartsWith("ptngen: ")) << c.says;
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_THAT(run.err, EndsWith("; see 'ptngen --help'\n"));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.data, "");
        EXPECT_FALSE(Exists(target)) << c.says;
    }
}

TEST_F(PtngenTest, TwentySymbolsAreAllowed)
{
    const Result run = Ptngen({"-s", "abcdefghijklmnopqrst", "--seed", "1", "-n", "500"});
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
        {"-s, --symbols SYMBOLS", "acdefghiklmnpqrstvwy"},
        {"    --seed N", "milliseconds since midnight UTC"},
        {"-c, --count N", "1"},
        {"    --fasta", "off, the symbols back to back"},
        {"-w, --width N", "60"},
        {"-v, --verbose", "off"},
        {"    --composition SPEC", "uniform"},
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
// at its next write, says nothing and exits 0 (not killed by SIGPIPE).
TEST(PtngenBinary, ReaderClosingThePipeEndsTheRunQuietly)
{
    const ScratchDir dir;
    for (const bool fasta : {false, true}) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = Spawn({"-n", "200000000", fasta ? "--fasta" : "--seed=1"}, fds[1], err);
        ::close(fds[1]);
        ::close(err);
        char head[10];
        EXPECT_EQ(::read(fds[0], head, sizeof head), static_cast<ssize_t>(sizeof head));
        ::close(fds[0]);
        EXPECT_EQ(ExitStatus(pid), 0) << fasta;
        EXPECT_EQ(ReadFile(dir / "err"), "") << fasta;
    }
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
