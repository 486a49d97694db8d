// Good's serial test ("The serial test for sampling numbers and other tests
// for randomness", Proc. Cambridge Phil. Soc. 49, 1953) on residues drawn
// uniformly from b symbols. For the n overlapping m-tuples of the sequence
// read as a circle,
//
//   psi2(m) = b^m / n * sum over the b^m tuples of (count - n / b^m)^2,
//
// and its second difference psi2(m) - 2 psi2(m-1) + psi2(m-2) (psi2(0) =
// psi2(-1) = 0) is asymptotically chi-square with b^m - 2 b^(m-1) +
// b^(m-2) degrees of freedom (m = 1: b - 1), the differences of one m
// independent of the others'. Printed for m = 1, 2, 3 with
// z = (statistic - df) / sqrt(2 df): |z| of a few is chance, a generator
// whose neighbouring draws hang together shows tens.
//
//   serial_test [-a SYMBOLS] < residues     what a build writes, e.g.
//                                          ptngen -n 1000000000 -s 1 | serial_test
//   serial_test --stream HOW N [SEED]      N draws below b from the stream
//                                          {SEED, draw, 0, 0}, as the models take them:
//     HOW = index    Index(b), 32 bits a draw
//           small    SmallIndex(b), 16 bits a draw
//           groups   Draws, as many draws a word as fit in 56 bits (11 for b = 20)
//
// Residues are read case-blind; FASTA header lines and line ends are
// skipped, any other byte outside SYMBOLS (default acdefghiklmnpqrstvwy)
// is an error. Counts are 64-bit: 10^10 residues and more.
#include "models/RandomStream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Tuples {
    unsigned b;
    std::vector<std::uint64_t> triples; // circular overlapping 3-tuple counts
    std::uint64_t n = 0;
    unsigned first[2] = {0, 0};
    unsigned last = 0; // the last two symbols as one number below b^2

    explicit Tuples(unsigned symbols) : b(symbols), triples(std::size_t{symbols} * symbols * symbols, 0) {}

    void Add(unsigned s) noexcept
    {
        if (n < 2)
            first[n] = s;
        else
            ++triples[last * b + s];
        last = (last % b) * b + s;
        ++n;
    }

    // The two triples that wrap around the end of the circle.
    void Close() noexcept
    {
        if (n < 2)
            return;
        const std::uint64_t n0 = n;
        Add(first[0]);
        Add(first[1]);
        n = n0;
    }
};

void Report(const Tuples& t)
{
    const unsigned b = t.b;
    std::vector<std::uint64_t> pairs(std::size_t{b} * b, 0), singles(b, 0);
    for (std::size_t i = 0; i < t.triples.size(); ++i)
        pairs[i / b] += t.triples[i];
    for (std::size_t i = 0; i < pairs.size(); ++i)
        singles[i / b] += pairs[i];
    const double n = static_cast<double>(t.n);
    const auto psi2 = [&](const std::vector<std::uint64_t>& counts) {
        const double cells = static_cast<double>(counts.size());
        const double e = n / cells;
        long double sum = 0;
        for (const std::uint64_t c : counts) {
            const long double d = static_cast<long double>(c) - e;
            sum += d * d;
        }
        return static_cast<double>(sum * cells / n);
    };
    const double p1 = psi2(singles), p2 = psi2(pairs), p3 = psi2(t.triples);
    const double bd = b;
    const struct {
        const char* name;
        double statistic, df;
    } rows[] = {
        {"psi2(1)", p1, bd - 1},
        {"psi2(2) - 2 psi2(1)", p2 - 2 * p1, bd * bd - 2 * bd + 1},
        {"psi2(3) - 2 psi2(2) + psi2(1)", p3 - 2 * p2 + p1, bd * bd * bd - 2 * bd * bd + bd},
    };
    std::printf("residues %llu, symbols %u\n", static_cast<unsigned long long>(t.n), b);
    for (unsigned m = 0; m < 3; ++m)
        std::printf("m=%u  %-30s %14.2f  df %5.0f  z %7.2f\n", m + 1, rows[m].name, rows[m].statistic, rows[m].df,
                    (rows[m].statistic - rows[m].df) / std::sqrt(2 * rows[m].df));
}

} // namespace

int main(int argc, char** argv)
{
    std::string symbols = "acdefghiklmnpqrstvwy";
    if (argc >= 3 && std::strcmp(argv[1], "-a") == 0) {
        symbols = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--stream") == 0) {
        const std::string how = argv[2];
        const std::uint64_t count = std::strtoull(argv[3], nullptr, 0);
        const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 0) : 1;
        using namespace zufall::models;
        RandomStream stream(StreamKey{seed, StreamUse::Draw, 0, 0});
        const auto b = static_cast<std::uint32_t>(symbols.size());
        Tuples tuples(b);
        if (how == "index") {
            for (std::uint64_t i = 0; i < count; ++i)
                tuples.Add(stream.Index(b));
        } else if (how == "small") {
            for (std::uint64_t i = 0; i < count; ++i)
                tuples.Add(stream.SmallIndex(b));
        } else if (how == "groups") {
            // Batches as a record's draws come: each call starts a word.
            constexpr std::size_t Batch = 4096;
            std::vector<std::uint32_t> bounds(Batch, b), out(Batch);
            for (std::uint64_t done = 0; done < count;) {
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(Batch, count - done));
                Draws(stream, bounds.data(), out.data(), take);
                for (std::size_t j = 0; j < take; ++j)
                    tuples.Add(out[j]);
                done += take;
            }
        } else {
            std::fprintf(stderr, "serial_test: --stream takes index, small or groups, not '%s'\n", how.c_str());
            return 2;
        }
        tuples.Close();
        std::printf("stream {seed %llu, draw, 0, 0}, %s below %u\n", static_cast<unsigned long long>(seed),
                    how.c_str(), b);
        Report(tuples);
        return 0;
    }
    if (argc != 1 || symbols.empty() || symbols.size() > 255) {
        std::fprintf(stderr, "usage: serial_test [-a SYMBOLS] [--stream index|small|groups N [SEED]] (residues on stdin)\n");
        return 2;
    }
    // 255: a byte the symbols do not hold; 254: a byte that is skipped.
    std::array<unsigned char, 256> code;
    code.fill(255);
    code['\n'] = code['\r'] = 254;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const auto c = static_cast<unsigned char>(symbols[i]);
        const auto s = static_cast<unsigned char>(i);
        code[c] = s;
        code[static_cast<unsigned char>(std::tolower(c))] = s;
        code[static_cast<unsigned char>(std::toupper(c))] = s;
    }
    Tuples tuples(static_cast<unsigned>(symbols.size()));
    std::vector<unsigned char> buffer(1 << 20);
    bool header = false, lineStart = true;
    std::uint64_t offset = 0;
    for (ssize_t got; (got = ::read(0, buffer.data(), buffer.size())) != 0;) {
        if (got < 0) {
            std::perror("serial_test: standard input");
            return 1;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const unsigned char c = buffer[static_cast<std::size_t>(i)];
            if (lineStart && c == '>')
                header = true;
            lineStart = c == '\n';
            if (header) {
                header = !lineStart;
                continue;
            }
            const unsigned s = code[c];
            if (s < 254)
                tuples.Add(s);
            else if (s == 255) {
                std::fprintf(stderr, "serial_test: byte %llu of standard input (0x%02x) is none of the symbols\n",
                             static_cast<unsigned long long>(offset + static_cast<std::uint64_t>(i)), c);
                return 1;
            }
        }
        offset += static_cast<std::uint64_t>(got);
    }
    if (tuples.n < 3) {
        std::fprintf(stderr, "serial_test: fewer than 3 residues on standard input\n");
        return 1;
    }
    tuples.Close();
    Report(tuples);
    return 0;
}
