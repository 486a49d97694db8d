// ptngen decoy in process with injected streams: the layout of a
// target-decoy database, the tag and its refusal, the report, the command
// line's faults; then the real binary: standard input from pipes, a FIFO
// and a file, and beside the decoy generator of Debian's topp package, a
// tool no one here wrote.
#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

using namespace zufall;
using namespace zufall::test;

namespace {

using Result = CliResult;

// LLLLLLLK AAAAAAAK reversed is K AAAAAAAK LLLLLLL: one of its two long
// peptides is a target peptide again. p2 has a lower-case site and ends in
// one.
const char Input[] = ">sp|P1|ONE first protein\n"
                     "LLLLLLLKAA\nAAAAAK\n"
                     ">p2\n"
                     "AGkRPDk\n";

class DecoyTest : public testing::Test {
protected:
    ScratchDir dir;

    Result Ptngen(std::vector<std::string> args)
    {
        return RunPtngenInProcess(dir, std::move(args), {.seedSource = [] { return 11u; }});
    }

    std::string InputFile(const char* text = Input)
    {
        WriteFile(dir / "in.fa", text);
        return dir / "in.fa";
    }
};

TEST_F(DecoyTest, TargetsThenDecoysTaggedAsAsked)
{
    const auto input = InputFile();
    const Result reverse = Ptngen({"decoy", input});
    ASSERT_EQ(reverse.code, 0) << reverse.err;
    EXPECT_EQ(reverse.data, ">sp|P1|ONE first protein\nLLLLLLLKAAAAAAAK\n>p2\nAGkRPDk\n"
                            ">DECOY_sp|P1|ONE first protein\nKAAAAAAAKLLLLLLL\n>DECOY_p2\nkDPRkGA\n");
    EXPECT_EQ(reverse.err, "");
    const Result pseudo = Ptngen({"decoy", "--method", "pseudo-reverse", "--decoys-only", "--tag", "_rev",
                                  "--tag-position", "suffix", "-w", "5", input});
    ASSERT_EQ(pseudo.code, 0) << pseudo.err;
    EXPECT_EQ(pseudo.data, ">sp|P1|ONE_rev first protein\nLLLLL\nLLKAA\nAAAAA\nK\n>p2_rev\nGAkDP\nRk\n");
    const Result asp = Ptngen({"decoy", "-m", "pseudo-reverse", "-e", "asp-n", "--decoys-only", "-w", "0", input});
    ASSERT_EQ(asp.code, 0) << asp.err;
    // AGkRP|Dk: the D stays at the front of its peptide.
    EXPECT_EQ(asp.data, ">DECOY_sp|P1|ONE first protein\nKAAAAAAAKLLLLLLL\n>DECOY_p2\nPRkGADk\n");
}

TEST_F(DecoyTest, ReportTellsSeedRecordsAndSharedPeptides)
{
    const auto input = InputFile();
    const Result reverse = Ptngen({"decoy", "-v", "-o", dir / "db.fa", input});
    ASSERT_EQ(reverse.code, 0) << reverse.err;
    EXPECT_EQ(reverse.err, "ptngen: seed 11\n"
                           "ptngen: 2 targets, 2 decoys (reverse)\n"
                           "ptngen: 1 of 2 decoy peptides of 7 or more residues (trypsin) are also target "
                           "peptides (50.00%)\n"
                           "ptngen: 2 distinct target peptides hashed in 65536 bytes\n");
    // Reversed per peptide, LLLLLLLK and AAAAAAAK stay what they were.
    const Result pseudo = Ptngen({"decoy", "-v", "-s", "4", "-m", "pseudo-reverse", input});
    ASSERT_EQ(pseudo.code, 0) << pseudo.err;
    EXPECT_NE(pseudo.err.find("ptngen: seed 4\nptngen: 2 targets, 2 decoys (pseudo-reverse, trypsin)\n"
                              "ptngen: 2 of 2 decoy peptides of 7 or more residues (trypsin) are also target "
                              "peptides (100.00%)\n"),
              std::string::npos)
        << pseudo.err;
    // Shuffled: AAAAAAGK is shuffled again while it is itself, LLLLLLLK
    // cannot become anything else.
    WriteFile(dir / "two.fa", ">x\nAAAAAAGKLLLLLLLK\n");
    const Result shuffle = Ptngen({"decoy", "-v", "-s", "4", "-m", "shuffle", "-e", "lys-c", dir / "two.fa"});
    ASSERT_EQ(shuffle.code, 0) << shuffle.err;
    EXPECT_NE(shuffle.err.find("ptngen: 1 of 2 decoy peptides of 7 or more residues (lys-c) are also target "
                               "peptides (50.00%)\n"),
              std::string::npos)
        << shuffle.err;
    EXPECT_NE(shuffle.err.find(" peptides shuffled again, 1 still target peptides after 10 shuffles\n"),
              std::string::npos)
        << shuffle.err;
}

TEST_F(DecoyTest, SameSeedSameBytesOtherSeedOtherBytes)
{
    const auto input = InputFile(">a\nMVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPN\n"
                                 ">b\nMVHLTPEEKSAVTALWGKVNVDEVGGEALGRLLVVYPWTQRFFESFGDLSTPDAVMGNPKVKAHGKKVLGAFSDGLAHL\n");
    const Result first = Ptngen({"decoy", "-m", "shuffle", "-s", "5", input});
    const Result again = Ptngen({"decoy", "-m", "shuffle", "-s", "5", input});
    const Result other = Ptngen({"decoy", "-m", "shuffle", "-s", "6", input});
    const Result fresh = Ptngen({"decoy", "-m", "shuffle", "-v", input});
    const Result told = Ptngen({"decoy", "-m", "shuffle", "-s", "11", input});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.data, again.data);
    EXPECT_NE(first.data, other.data);
    EXPECT_EQ(fresh.data, told.data) << "the seed -v tells must make the same database";
    EXPECT_TRUE(fresh.err.starts_with("ptngen: seed 11\n")) << fresh.err;
}

TEST_F(DecoyTest, TaggedInputsAreRefusedUnlessForced)
{
    const auto input = InputFile();
    // A database made twice: the second run finds the first run's tags.
    const Result made = Ptngen({"decoy", "-o", dir / "db.fa", input});
    ASSERT_EQ(made.code, 0) << made.err;
    WriteFile(dir / "out.fa", "old\n");
    const Result twice = Ptngen({"decoy", "-o", dir / "out.fa", dir / "db.fa"});
    EXPECT_EQ(twice.code, 1);
    EXPECT_EQ(twice.err, "ptngen: " + dir / "db.fa" +
                             ":5: 'DECOY_sp|P1|ONE' already carries the tag 'DECOY_' (a decoy database?); "
                             "--force makes decoys of it anyway\n");
    EXPECT_EQ(ReadFile(dir / "out.fa"), "old\n") << "a refused run must leave the target as it was";
    // A tag at the other end counts too, also with --decoys-only.
    WriteFile(dir / "suffixed.fa", ">a\nMK\n>b_rev\nKM\n");
    const Result suffixed = Ptngen({"decoy", "--decoys-only", "-t", "_rev", dir / "suffixed.fa"});
    EXPECT_EQ(suffixed.code, 1);
    EXPECT_EQ(suffixed.err, "ptngen: " + dir / "suffixed.fa" +
                                ":3: 'b_rev' already carries the tag '_rev' (a decoy database?); --force makes "
                                "decoys of it anyway\n");
    const Result forced = Ptngen({"decoy", "--force", "--decoys-only", dir / "db.fa"});
    ASSERT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(forced.data.find(">DECOY_DECOY_p2\nAGkRPDk\n"), std::string::npos) << forced.data;
}

// Targets and decoys are made in batches on several threads, sharing the
// table of target peptides: the database and the report must not depend on
// how many, and a refusal far into the input names its line.
TEST_F(DecoyTest, SameDatabaseWhateverTheNumberOfThreads)
{
    // About 3 MB over records of many lengths, with repeated peptides so
    // that shuffles meet target peptides.
    const std::string residues = "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKK";
    std::string big;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < 9000; ++i) {
        std::string sequence;
        for (std::size_t n = 1 + i * 37 % 700; sequence.size() < n;)
            sequence += residues.substr(i % 50, n - sequence.size());
        big += ">t" + std::to_string(i) + " protein " + std::to_string(i) + "\n" + sequence + "\n";
        lines += 2;
    }
    WriteFile(dir / "big.fa", big);
    for (const char* method : {"reverse", "pseudo-reverse", "shuffle"}) {
        const Result one = Ptngen({"decoy", "-v", "-s", "8", "-m", method, "-j", "1", "-w", "50", dir / "big.fa"});
        ASSERT_EQ(one.code, 0) << one.err;
        EXPECT_EQ(std::count(one.data.begin(), one.data.end(), '>'), 18000) << method;
        const Result three = Ptngen({"decoy", "-v", "-s", "8", "-m", method, "-j", "3", "-w", "50", dir / "big.fa"});
        EXPECT_EQ(three.data, one.data) << method;
        EXPECT_EQ(three.err, one.err) << method;
    }
    // A record far in that already carries the tag.
    WriteFile(dir / "tagged.fa", big + ">DECOY_late\nMK\n");
    for (const char* threads : {"1", "3"}) {
        WriteFile(dir / "out.fa", "old\n");
        const Result refused = Ptngen({"decoy", "-j", threads, "-o", dir / "out.fa", dir / "tagged.fa"});
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(refused.err, "ptngen: " + dir / "tagged.fa" + ":" + std::to_string(lines + 1) +
                                   ": 'DECOY_late' already carries the tag 'DECOY_' (a decoy database?); "
                                   "--force makes decoys of it anyway\n")
            << "-j " << threads;
        EXPECT_EQ(ReadFile(dir / "out.fa"), "old\n");
    }
}

TEST_F(DecoyTest, WrongCommandLinesWriteNothing)
{
    const auto input = InputFile();
    const std::string hint = "; see 'ptngen decoy --help'\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-m", "rev"}, "--method: 'rev' is not one of reverse, pseudo-reverse, shuffle"},
        {{"-e", "Trypsin"},
         "--enzyme: 'Trypsin' is not one of trypsin, trypsin/p, lys-c, arg-c, glu-c, asp-n, chymotrypsin, none"},
        {{"-t", ""}, "--tag: must not be empty"},
        {{"-t", "DE COY"}, "--tag: 'DE COY' holds a blank, which would end the ID"},
        {{"--tag-position", "middle"}, "--tag-position: 'middle' is not one of prefix, suffix"},
        {{"-s", "-1"}, "--seed: '-1' is not a seed from 0 to 18446744073709551615 (decimal, or hexadecimal after 0x)"},
        {{"-j", "0"}, "--threads: '0' is not a number from 1 to 256"},
        {{"-", "-"}, "FILE: standard input (-) can be read only once"},
        {{"-o", input}, "--output: '" + input + "' is also an input"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"decoy", input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result run = Ptngen(args);
        EXPECT_EQ(run.code, 2) << c.err;
        EXPECT_EQ(run.err, "ptngen: " + c.err + hint);
        EXPECT_EQ(run.data, "");
    }
    EXPECT_EQ(ReadFile(input), Input);
}

std::string Shell(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    const int status = ::pclose(pipe);
    return status == 0 ? text : "exit status " + std::to_string(status) + ": " + text;
}

// `command` with each key of `names` replaced by its value.
std::string Fill(std::string command, const std::vector<std::pair<std::string, std::string>>& names)
{
    for (const auto& [key, value] : names)
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key, at + value.size()))
            command.replace(at, key.size(), value);
    return command;
}

// Standard input is read twice like a file: in place when it is a regular
// file (from the offset it had, here past a line the shell read), else
// from a copy in $TMPDIR; plain, gzip and BGZF through a pipe, a FIFO, "-"
// between files, with the first reading's peptide table (shuffle, -v) in
// use. Each run gives the bytes and report of the same run with the file
// named. One reading (--decoys-only, reverse) needs no copy and so no
// usable $TMPDIR. The input (3 MB) is more than a pipe holds, than one
// block of the copy and than one batch of the pipeline.
TEST_F(DecoyTest, StandardInputIsReadTwice)
{
    const std::string input = dir / "big.fa";
    ASSERT_EQ(Shell(std::string(PTNGEN_BINARY) + " -s 2 --fasta -c 3000 -n 1000 -o " + input), "");
    WriteFile(dir / "skipped.fa", "not FASTA: a line the shell reads first\n" + ReadFile(input));
    const std::string small = InputFile();
    ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        std::string options;
        std::string byName;  // the inputs, named
        std::string command; // the same run with standard input
    } cases[] = {
        {"", "{in}", "cat {in} | {cmd} -"},
        {"-j 1", "{in}", "gzip -c {in} | {cmd} -"},
        {"-m shuffle -s 7", "{in}", "bgzip -c {in} | {cmd} -"},
        {"-v -s 1 -m pseudo-reverse", "{in}", "{ read -r line; {cmd} -; } < {skipped}"},
        {"-m shuffle -s 7 -v", "{in}", "cat {in} > {fifo} & {cmd} - < {fifo}"},
        {"--decoys-only -m shuffle -s 3", "{small} {in} {small}", "gzip -c {in} | {cmd} {small} - {small}"},
        {"--decoys-only", "{in}", "cat {in} | TMPDIR=/nonexistent {cmd} -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " with " + c.options);
        const std::vector<std::pair<std::string, std::string>> names = {
            {"{cmd}", std::string(PTNGEN_BINARY) + " decoy " + c.options},
            {"{skipped}", dir / "skipped.fa"},
            {"{small}", small},
            {"{fifo}", dir / "fifo"},
            {"{in}", input},
        };
        const std::string expected = Shell(Fill("{cmd} " + c.byName + " 2>&1", names));
        ASSERT_GT(expected.size(), 3000000u) << expected.substr(0, 200);
        const std::string got = Shell("TMPDIR=" + dir / "tmp" + "; export TMPDIR; " + Fill(c.command, names) + " 2>&1");
        EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size() << ": "
                                     << got.substr(0, 200);
    }
}

// A copy of standard input that cannot be made (a missing or unusable
// $TMPDIR, a file that may not grow so large) or an input that cannot be
// read ends the run with one line and exit 1, the target as it was.
TEST_F(DecoyTest, StandardInputThatCannotBeKeptLeavesTheTargetAsItWas)
{
    const std::string input = dir / "in.fa";
    ASSERT_EQ(Shell(std::string(PTNGEN_BINARY) + " -s 2 --fasta -c 300 -n 1000 -o " + input), "");
    WriteFile(dir / "file", "");
    const std::string decoy = std::string(PTNGEN_BINARY) + " decoy -o " + dir / "out.fa -";
    const struct {
        std::string command;
        std::string err;
    } cases[] = {
        {"cat {in} | TMPDIR=" + dir / "none " + decoy,
         "-: cannot be kept for a second reading in " + dir / "none" + ": No such file or directory"},
        {"cat {in} | TMPDIR=" + dir / "file " + decoy,
         "-: cannot be kept for a second reading in " + dir / "file" + ": Not a directory"},
        // 64 blocks of 512 bytes, less than the input; the shell's ulimit
        // also bounds the target, which is never written to.
        {"trap '' XFSZ; ulimit -f 64; cat {in} | TMPDIR=" + dir.Path() + " " + decoy,
         "-: cannot be kept for a second reading in " + dir.Path() + ": File too large"},
        {decoy + " < " + dir.Path(), "-: read error: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        WriteFile(dir / "out.fa", "old\n");
        // Built by appending: GCC 12 at -O3 takes "(" + std::string for an
        // overlapping copy (-Wrestrict) and the Release build stops.
        std::string subshell = "(";
        subshell += Fill(c.command, {{"{in}", input}});
        subshell += ") 2>&1";
        EXPECT_EQ(Shell(subshell), "exit status 256: ptngen: " + c.err + "\n");
        EXPECT_EQ(ReadFile(dir / "out.fa"), "old\n");
    }
}

// A target named .gz is BGZF, not plain text under a compressed name:
// gzip and bgzip read back exactly the plain database, for one thread and
// for several.
TEST_F(DecoyTest, CompressedTargetsAreBgzf)
{
    const std::string input = InputFile();
    const Result plain = Ptngen({"decoy", "-s", "4", "-m", "shuffle", input});
    ASSERT_EQ(plain.code, 0) << plain.err;
    for (const char* threads : {"1", "3"}) {
        const std::string target = dir / (std::string("db") + threads + ".fa.gz");
        const Result packed = Ptngen({"decoy", "-s", "4", "-m", "shuffle", "-j", threads, "-o", target, input});
        ASSERT_EQ(packed.code, 0) << packed.err;
        EXPECT_EQ(Shell("gzip -dc " + target), plain.data) << threads;
        EXPECT_EQ(Shell("bgzip -dc " + target), plain.data) << threads;
    }
}

TEST_F(DecoyTest, DecoyDatabaseOfToppMakesTheSameDecoys)
{
    if (std::system("command -v DecoyDatabase >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "DecoyDatabase (Debian package topp) is not installed";
    const std::string p = PTNGEN_BINARY;
    // 300 drawn proteins, each ending in R so that its last peptide ends in
    // a site, as DecoyDatabase assumes when it keeps peptide ends.
    ASSERT_EQ(Shell(p + " --fasta -w 0 -c 300 -n 250 --composition swissprot --upper --seed 3 | "
                        "awk '/^>/ {print; next} {print $0 \"R\"}' > " + dir / "in.fa"),
              "");
    const std::string table = " | seqkit fx2tab";
    const std::string dd = "DecoyDatabase -in " + dir / "in.fa" + " -only_decoy -out ";
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // The whole protein reversed: no enzyme, neither peptide end kept.
    const std::string reversed = Shell(p + " decoy --decoys-only " + dir / "in.fa" + table);
    EXPECT_EQ(lines(reversed), 300) << reversed;
    EXPECT_EQ(Shell(dd + dir / "dd_rev.fa" + " -enzyme 'no cleavage' -Decoy:keepPeptideNTerm false "
                         "-Decoy:keepPeptideCTerm false >/dev/null && seqkit fx2tab " + dir / "dd_rev.fa"),
              reversed);
    // Each tryptic peptide reversed, its C-terminal K or R kept.
    const std::string pseudo = Shell(p + " decoy -m pseudo-reverse --decoys-only " + dir / "in.fa" + table);
    EXPECT_EQ(lines(pseudo), 300) << pseudo;
    EXPECT_NE(pseudo, reversed);
    EXPECT_EQ(Shell(dd + dir / "dd_pr.fa" + " -enzyme Trypsin -Decoy:keepPeptideNTerm false >/dev/null && "
                         "seqkit fx2tab " + dir / "dd_pr.fa"),
              pseudo);
}

} // namespace
