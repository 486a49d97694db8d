// The real ptngen binary's draws are independent where a null model needs
// them to be: copies of one record, records of one run, runs of nearby
// seeds. Each test holds the output to what independent draws allow, with
// the bound worked out from the model (a count of the sequences there are,
// a union bound over a Markov chain, a chi-square quantile); all run at
// fixed seeds, so a pass stays a pass.
//
// PTNGEN_UNDER_TEST=/path/to/ptngen holds another build to the same
// claims (a build from before the keyed streams fails each of them).
#include "models/Statistics.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace zufall::test;

extern char** environ;

namespace {

const char* Binary()
{
    const char* other = std::getenv("PTNGEN_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : PTNGEN_BINARY;
}

// The first 100 residues of human serum albumin (mature chain).
constexpr std::string_view Albumin100 =
    "DAHKSEVAHRFKDLGEENFKALVLIAFAQYLQQCPFEDHVKLVNEVTEFAKTCVADESAENCDKSLHTLFGDKLCTVATLRETYGEMADCCAKQEPERNE";

// 400 residues drawn with Swiss-Prot's composition.
constexpr std::string_view Drawn400 =
    "EEMLGVLEPQAKVVFKEILEKEPMYAIDCGSSVQSLLMSNEVDTPSEFKVSMFIIKFISFLIKASLNVQLDVPYVYGSWYQGRTGGRNNACQSEEKPKGSKAYGLTQL"
    "RVLRRSKVWARMKVYSRFGASRYDMPPSIEASASTVDVSLEQGLAVQITLGDLSAEKMAGVGGQVILGALVRDIAIWITVSPVKKEQEPDYKVHAQEEVVGHRMLAH"
    "DTMRGTKFVVQGLILYTKALTKAEGIPKEEPIILGDFIHLYCGANAAISLTNREGGCGRVRREDQTEFSNDEELEITKPDKKAKPQSTITEKLTIEIALSSNDGNLRN"
    "WTMETPITFITLNIQYVRDCNEFEMGARLDNALVSASNLEYGDEKVEQKAEAIQADVLDYLSLCEPGCYDRDRNSEA";

struct Finished {
    int code = -1;
    std::string err;
};

// Runs the binary with `args` (which should ask for one line per record,
// -w 0) and hands each sequence line of what it writes to `sequence` as it
// comes, so that a million copies need not be kept.
Finished Sequences(const ScratchDir& dir, std::vector<std::string> args,
              const std::function<void(std::string_view)>& sequence)
{
    args.insert(args.begin(), Binary());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int data[2];
    if (::pipe2(data, O_CLOEXEC) != 0)
        return {-1, "pipe failed"};
    const std::string errPath = dir / "stderr";
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, data[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(data[1]);
    ::close(err);
    if (spawned != 0) {
        ::close(data[0]);
        return {-1, std::string("cannot start ") + argv[0]};
    }
    std::string carry;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(data[0], buffer.data(), buffer.size());
        if (got <= 0)
            break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
            std::string_view line = chunk.substr(0, end);
            if (!carry.empty()) {
                carry.append(line);
                line = carry;
            }
            if (!line.starts_with('>'))
                sequence(line);
            carry.clear();
        }
        carry.append(chunk);
    }
    ::close(data[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(errPath)};
}

std::vector<std::string> AllSequences(const ScratchDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> all;
    const Finished run = Sequences(dir, args, [&](std::string_view s) { all.emplace_back(s); });
    EXPECT_EQ(run.code, 0) << run.err;
    return all;
}

} // namespace

// A k-let shuffle draws uniformly from the sequences with the record's
// k-let counts (and its first and last k - 1 residues). By the BEST
// theorem (arborescences of the (k-1)-let graph by the matrix-tree
// theorem, times the orders of each residue's successors) there are
// 7.4e43 with Albumin100's doublet counts and 6.0e70 with Drawn400's
// triplet counts, so among N independent copies two are alike with
// probability about N^2 / 2 / count: 7e-33 for 10^6 copies, 8e-62 for 10^5.
// Any duplicate is a fault. A generator that started copies at nearby
// points of one short cycle gave hundreds.
TEST(Independence, CopiesOfAKletShuffleAreNeverTheSame)
{
    struct Case {
        std::string_view record;
        const char* k;
        std::size_t copies;
    };
    for (const Case& c : {Case{Albumin100, "2", 1000000}, Case{Drawn400, "3", 100000}}) {
        ScratchDir dir;
        WriteFile(dir / "in.fa", ">p\n" + std::string(c.record) + "\n");
        // 64-bit hashes, not the copies: two different copies share a hash
        // with probability N^2 / 2^65 (3e-8 for 10^6), far above the chance
        // of a true duplicate and still far below anything a test would see.
        std::vector<std::uint64_t> hashes;
        hashes.reserve(c.copies);
        const Finished run =
            Sequences(dir, {"shuffle", "-s", "1", "-k", c.k, "-c", std::to_string(c.copies), "-w", "0", dir / "in.fa"},
                      [&](std::string_view s) { hashes.push_back(std::hash<std::string_view>{}(s)); });
        ASSERT_EQ(run.code, 0) << run.err;
        ASSERT_EQ(hashes.size(), c.copies);
        std::sort(hashes.begin(), hashes.end());
        const auto distinct = static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
        EXPECT_EQ(c.copies - distinct, 0u) << "copies alike in -k " << c.k << " -c " << c.copies;
    }
}

// Two independent draws of an order-1 chain agree on a stretch of L
// residues from positions i and j with probability at most
// max_a (Q^(L-1) 1)_a, Q_ab = P_ab^2 (both draws take the same step from
// a). Over the n^2 pairs of positions of each of the C(N, 2) pairs of
// copies, a union bound gives the chance that any stretch of L residues is
// shared. A shared stretch fails the test from the shortest L for which
// that chance is at most 1e-6, worked out from the chain itself: 22
// residues here, where the longest stretch independent copies share is
// near log(C(N, 2) n^2) / log(1 / 0.113) = 14 (12 at this seed). Copies
// drawn from nearby points of one cycle share hundreds.
TEST(Independence, MarkovCopiesShareNoStretchLongerThanChanceAllows)
{
    const std::string record(Drawn400);
    const std::size_t n = record.size();
    constexpr std::size_t copies = 10000;

    // The chain as ptngen estimates it: the record read as a circle.
    std::map<char, std::map<char, double>> step;
    for (std::size_t i = 0; i < n; ++i)
        step[record[i]][record[(i + 1) % n]] += 1;
    for (auto& [from, to] : step) {
        double total = 0;
        for (const auto& [residue, count] : to)
            total += count;
        for (auto& [residue, count] : to)
            count /= total;
    }
    const double pairs = copies * (copies - 1) / 2.0;
    std::map<char, double> agree; // (Q^(L-1) 1)_a
    for (const auto& [from, to] : step)
        agree[from] = 1;
    std::size_t bound = 1;
    const auto worst = [&] {
        double m = 0;
        for (const auto& [from, p] : agree)
            m = std::max(m, p);
        return m;
    };
    while (pairs * double(n) * double(n) * worst() > 1e-6) {
        std::map<char, double> next;
        for (const auto& [from, to] : step)
            for (const auto& [residue, p] : to)
                next[from] += p * p * agree[residue];
        agree = std::move(next);
        ++bound;
        ASSERT_LT(bound, n) << "the chain is too nearly deterministic for a bound";
    }
    // A stretch of `bound` residues shared by two copies is a fault.

    ScratchDir dir;
    WriteFile(dir / "in.fa", ">p\n" + record + "\n");
    const std::vector<std::string> drawn = AllSequences(
        dir, {"shuffle", "--markov", "1", "-s", "1", "-c", std::to_string(copies), "-w", "0", dir / "in.fa"});
    ASSERT_EQ(drawn.size(), copies);
    struct Window {
        std::uint64_t hash;
        std::uint32_t copy, at;
    };
    std::vector<Window> windows;
    windows.reserve(copies * (n - bound + 1));
    for (std::uint32_t c = 0; c < copies; ++c) {
        ASSERT_EQ(drawn[c].size(), n);
        for (std::uint32_t at = 0; at + bound <= n; ++at)
            windows.push_back({std::hash<std::string_view>{}(std::string_view(drawn[c]).substr(at, bound)), c, at});
    }
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.hash < b.hash; });
    std::size_t shared = 0;
    for (std::size_t i = 0; i < windows.size(); ++i)
        for (std::size_t j = i + 1; j < windows.size() && windows[j].hash == windows[i].hash; ++j) {
            const Window& a = windows[i];
            const Window& b = windows[j];
            if (a.copy != b.copy && drawn[a.copy].compare(a.at, bound, drawn[b.copy], b.at, bound) == 0 &&
                ++shared <= 3)
                ADD_FAILURE() << "copies " << a.copy + 1 << " and " << b.copy + 1 << " share "
                              << drawn[a.copy].substr(a.at, bound) << " (" << bound << " residues or more)";
        }
    EXPECT_EQ(shared, 0u) << "windows of " << bound << " residues found in two copies";
}

// Runs of nearby seeds, and records of one run, are unrelated draws. A
// shuffle of a record with composition pi puts residue a at a position with
// probability pi_a, whatever the position, so two independent shuffles
// agree at a position with probability p = sum pi_a^2 (0.062 here, near
// 1/20), and the difference of the residues' numbers mod 20 is d with
// probability sum_a pi_a pi_(a-d). The test holds each pair of draws to
// both: the count of equal positions within 3.29 standard deviations of
// n p (0.999 two-sided), the 20 differences by chi-square below its 0.999
// quantile (the positions of a permutation are slightly negatively
// dependent, which only lowers the statistic). The seeds are s + 1, as a
// user numbers replicates; s + 2^32, which a 32-bit seed cannot tell from
// s; and s + 0x9E3779B9, which a generator that stepped records by that
// constant gave as run s shifted by one record. The decoys are shuffles of
// whole proteins (no enzyme: one residue, the last, kept in place), and
// a function of the protein, so alike for records alike.
TEST(Independence, NearbySeedsGiveUnrelatedShufflesAndDecoys)
{
    constexpr std::string_view Alphabet = "ACDEFGHIKLMNPQRSTVWY";
    std::string record;
    for (int i = 0; i < 25; ++i)
        record += Drawn400;
    const std::size_t n = record.size();
    std::array<double, 20> pi{};
    for (const char residue : record)
        pi[Alphabet.find(residue)] += 1.0 / double(n);
    double p = 0;
    for (const double q : pi)
        p += q * q;
    std::vector<double> expected(20, 0.0);
    for (std::size_t d = 0; d < 20; ++d)
        for (std::size_t a = 0; a < 20; ++a)
            expected[d] += double(n) * pi[a] * pi[(a + 20 - d) % 20];

    const auto unrelated = [&](const std::string& x, const std::string& y, const std::string& what) {
        ASSERT_EQ(x.size(), n) << what;
        ASSERT_EQ(y.size(), n) << what;
        double equal = 0;
        std::vector<double> differences(20, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            equal += x[i] == y[i] ? 1 : 0;
            differences[(Alphabet.find(x[i]) + 20 - Alphabet.find(y[i])) % 20] += 1;
        }
        const double z = (equal - double(n) * p) / std::sqrt(double(n) * p * (1 - p));
        EXPECT_LT(std::abs(z), 3.29) << what << ": " << equal << " positions alike, " << double(n) * p
                                     << " expected";
        EXPECT_LT(ChiSquare(differences, expected), ChiSquareLimit(19)) << what << ": residue differences";
    };

    ScratchDir dir;
    // Three records alike: record 1 of one run and record 0 of another are
    // draws from the same record.
    std::string input;
    for (const char* name : {">a\n", ">b\n", ">c\n"})
        input += name + record + "\n";
    WriteFile(dir / "in.fa", input);
    const std::uint64_t s = 12345;
    struct Command {
        const char* name;
        std::vector<std::string> args;
    };
    const Command commands[] = {
        {"shuffle", {"shuffle", "-w", "0", dir / "in.fa"}},
        {"decoy", {"decoy", "-m", "shuffle", "-e", "none", "--decoys-only", "-w", "0", dir / "in.fa"}},
    };
    for (const Command& command : commands) {
        const auto run = [&](std::uint64_t seed) {
            std::vector<std::string> args = command.args;
            args.insert(args.begin() + 1, {"-s", std::to_string(seed)});
            return AllSequences(dir, args);
        };
        const std::vector<std::string> base = run(s);
        ASSERT_EQ(base.size(), 3u) << command.name;
        // A decoy is a function of its target's peptides: three records
        // alike, three decoys alike; shuffles draw per record.
        if (std::string_view(command.name) == "decoy") {
            EXPECT_EQ(base[0], base[1]);
            EXPECT_EQ(base[0], base[2]);
        } else {
            unrelated(base[0], base[1], std::string(command.name) + " records 0 and 1 of one run");
        }
        for (const std::uint64_t d : {std::uint64_t{1}, std::uint64_t{1} << 32, std::uint64_t{0x9E3779B9}}) {
            const std::vector<std::string> other = run(s + d);
            if (other.size() != 3u) {
                ADD_FAILURE() << command.name << " -s s+" << d << " gave " << other.size() << " records";
                continue;
            }
            const std::string what = std::string(command.name) + " -s s and -s s+" + std::to_string(d);
            unrelated(base[0], other[0], what + ", record 0 of each");
            unrelated(base[1], other[0], what + ", record 1 of s and record 0 of s+d");
        }
    }
}
