#include "Ptngen.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

using namespace zufall;
using namespace zufall::test;
using testing::HasSubstr;
using testing::StartsWith;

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
        args.insert(args.begin(), "ptngen");
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        const auto dataPath = dir / ".stdout";
        const int fd = ::open(dataPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::ostringstream out, err;
        const cli::PtngenIo io{fd, out, err, std::move(clockSeed)};
        const int code = cli::RunPtngen(static_cast<int>(argv.size()), argv.data(), io);
        ::close(fd);
        return {code, ReadFile(dataPath), out.str(), err.str()};
    }
};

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
        {{"-o", ""}, "ptngen: Es wurde keine Zieldatei angegeben\n"},
        {{"-o", "<Zieldatei>"}, "ptngen: Es wurde keine Zieldatei angegeben\n"},
        {{"-o", dir / "folder"}, "ptngen: File access denied\n"},
        {{"-o", dir / "missing/k.ptn"}, "ptngen: Invalid filename\n"},
        {{"-o", "/dev/full"}, "ptngen: I/O error 28\n"},
    };
    for (const auto& c : cases) {
        const Result run = Ptngen(c.args);
        EXPECT_EQ(run.code, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.data, "");
    }
    EXPECT_FALSE(Exists(dir / "big.ptn"));
}

TEST_F(PtngenTest, UsageErrorsExitTwoAndWriteNothing)
{
    const auto target = dir / "never.ptn";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--seed", "-1"}, "--seed: '-1' is not a number from 0 to 4294967295"},
        {{"--seed", "4294967296"}, "'4294967296'"},
        {{"--seed", "12x"}, "'12x'"},
        {{"--seed", ""}, "--seed"},
        {{"--seed", "+1"}, "'+1'"},
        {{"-s", "abcdefghijklmnopqrstu"}, "at most 20 symbols, got 21"},
        {{"-s", "ab\xCE\xB1"}, "'\xCE\xB1' cannot be written in Windows-1252"},
        {{"-n"}, "--length"},
        {{"extra"}, "extra"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.begin(), {"-o", target});
        const Result run = Ptngen(args);
        EXPECT_EQ(run.code, 2) << c.says;
        EXPECT_THAT(run.err, StartsWith("ptngen: ")) << c.says;
        const std::string firstLine = run.err.substr(0, run.err.find('\n'));
        EXPECT_THAT(firstLine, HasSubstr(c.says));
        EXPECT_THAT(run.err, HasSubstr("Usage: ptngen"));
        EXPECT_FALSE(Exists(target)) << c.says;
    }
}

TEST_F(PtngenTest, TwentySymbolsAreAllowed)
{
    const Result run = Ptngen({"-s", "abcdefghijklmnopqrst", "--seed", "1", "-n", "500"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.data, ReferenceSequence(1, 500, "abcdefghijklmnopqrst"));
}

TEST_F(PtngenTest, HelpAndVersion)
{
    const Result help = Ptngen({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--output", "--length", "--symbols", "--seed", "--version", "--help"})
        EXPECT_THAT(help.out, HasSubstr(option));
    const Result version = Ptngen({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_THAT(version.out, testing::MatchesRegex("ptngen [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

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
