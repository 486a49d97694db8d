#include "models/Composition.h"
#include "core/Random.h"
#include "models/MarkovChain.h"
#include "models/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <vector>

using namespace zufall;
using namespace zufall::models;
using zufall::test::ChiSquare;
using zufall::test::ChiSquareLimit;

namespace {

std::vector<double> SwissProtWeights(std::string& symbols)
{
    std::vector<double> weights;
    for (const auto& share : SwissProtComposition) {
        symbols.push_back(share.residue);
        weights.push_back(share.percent);
    }
    return weights;
}

TEST(Composition, IntegerWeightsSumToTheTotalAndStayWithinOneOfTheirShare)
{
    struct Case {
        const char* name;
        std::string symbols;
        std::vector<double> weights;
    };
    std::string sp;
    const auto spWeights = SwissProtWeights(sp);
    const Case cases[] = {
        {"swissprot", sp, spWeights},
        {"one symbol", "w", {3}},
        {"thirds", "abc", {1, 1, 1}},
        {"zero weight", "abc", {1, 0, 2}},
        {"huge scale", "ab", {1e300, 3e300}},
        {"tiny scale", "ab", {1e-300, 1e-300}},
        {"counts", "xyz", {1234567, 1, 89}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Composition composition(c.symbols, c.weights);
        const auto& w = composition.Weights();
        EXPECT_EQ(std::accumulate(w.begin(), w.end(), std::uint64_t{0}), CompositionTotal);
        const double sum = std::accumulate(c.weights.begin(), c.weights.end(), 0.0);
        for (std::size_t i = 0; i < w.size(); ++i) {
            const double exact = c.weights[i] / sum * CompositionTotal;
            EXPECT_LT(std::fabs(static_cast<double>(w[i]) - exact), 1.0) << i;
            EXPECT_EQ(w[i] == 0, c.weights[i] == 0) << i;
        }
    }
}

TEST(Composition, TinyPositiveWeightIsStillDrawable)
{
    const std::vector<double> weights{1e-12, 1};
    const Composition composition("ab", weights);
    EXPECT_EQ(composition.Weights()[0], 1u);
    EXPECT_EQ(composition.Weights()[1], CompositionTotal - 1);
}

TEST(Composition, RejectsWhatIsNoComposition)
{
    struct Case {
        const char* name;
        std::string symbols;
        std::vector<double> weights;
    };
    const Case cases[] = {
        {"no symbols", "", {}},
        {"sizes differ", "ab", {1}},
        {"negative", "ab", {1, -1}},
        {"not a number", "ab", {1, NAN}},
        {"infinite", "ab", {1, INFINITY}},
        {"all zero", "ab", {0, 0}},
        {"sum overflows", "ab", {1.7e308, 1.7e308}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Composition(c.symbols, c.weights), std::invalid_argument) << c.name;
}

// The symbol whose run of integer weight holds `index`, searched from the
// first: what the bucket table must answer.
char SymbolAt(const Composition& composition, std::uint64_t index)
{
    std::uint64_t end = 0;
    std::size_t s = 0;
    for (; s + 1 < composition.Symbols().size(); ++s) {
        end += composition.Weights()[s];
        if (index < end)
            break;
    }
    return composition.Symbols()[s];
}

TEST(Composition, StreamFillTakesTheTop31BitsOfEachHalfWord)
{
    std::string sp;
    const auto weights = SwissProtWeights(sp);
    const Composition composition(sp, weights);
    for (std::size_t count : {0u, 1u, 2u, 63u, 64u, 65u, 5000u}) {
        RandomStream fast({77, StreamUse::Composition, 3, 0});
        std::string filled(count, '?');
        composition.Fill(filled.data(), count, fast);
        std::vector<std::uint64_t> words((count + 1) / 2);
        StreamWords({77, StreamUse::Composition, 3, 0}, 0, words.data(), words.size());
        std::string drawn;
        for (std::size_t i = 0; i < count; ++i) {
            const auto half = static_cast<std::uint32_t>(words[i / 2] >> (i % 2 * 32));
            const std::uint64_t index = half >> 1;
            drawn.push_back(SymbolAt(composition, index));
        }
        EXPECT_EQ(filled, drawn) << count;
        EXPECT_EQ(fast.WordsUsed(), words.size()) << count;
    }
}

TEST(Composition, StreamFillInPiecesIsDrawAfterDraw)
{
    // Fills of odd and even sizes, after reads that leave the stream inside
    // a word, on past the words computed ahead: the same symbols and the
    // same position as one Draw per residue.
    std::string sp;
    const auto weights = SwissProtWeights(sp);
    const Composition composition(sp, weights);
    RandomStream filled({5, StreamUse::Composition, 0, 0}), drawn({5, StreamUse::Composition, 0, 0});
    for (const std::size_t count : {1u, 300u, 257u, 2u, 1000u, 3u, 4097u}) {
        (void)filled.Bits32();
        (void)drawn.Bits32();
        std::string a(count, '?'), b;
        composition.Fill(a.data(), count, filled);
        for (std::size_t i = 0; i < count; ++i)
            b.push_back(composition.Draw(drawn));
        ASSERT_EQ(a, b) << count;
        ASSERT_EQ(filled.WordsUsed(), drawn.WordsUsed()) << count;
    }
    EXPECT_EQ(filled.Word(), drawn.Word());
}

TEST(Composition, WindowFillIsDrawAfterDrawAndTakesTheIndexFromTheHighHalf)
{
    std::string sp;
    const auto weights = SwissProtWeights(sp);
    const Composition composition(sp, weights);
    for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 5000u}) {
        std::uint32_t fast = 77, plain = 77;
        std::string filled(count, '?');
        composition.Fill(filled.data(), count, fast);
        std::string drawn;
        for (std::size_t i = 0; i < count; ++i) {
            // The index as RandomIndex takes it: the high half of seed * total.
            plain = NextSeed(plain);
            const std::uint64_t index = (static_cast<std::uint64_t>(plain) * CompositionTotal) >> 32;
            drawn.push_back(SymbolAt(composition, index));
        }
        EXPECT_EQ(filled, drawn) << count;
        EXPECT_EQ(fast, plain) << count;
    }
}

TEST(Composition, DrawsFollowTheWeights)
{
    // One million draws against the weights: 19 degrees of freedom.
    std::string sp;
    const auto weights = SwissProtWeights(sp);
    const Composition composition(sp, weights);
    constexpr std::size_t Draws = 1000000;
    for (const bool window : {false, true}) {
        std::string out(Draws, 0);
        if (window) {
            std::uint32_t seed = 31337;
            composition.Fill(out.data(), Draws, seed);
        } else {
            RandomStream stream({31337, StreamUse::Composition, 0, 0});
            composition.Fill(out.data(), Draws, stream);
        }
        std::vector<double> observed(sp.size(), 0), expected(sp.size(), 0);
        for (const char c : out)
            ++observed[sp.find(c)];
        for (std::size_t i = 0; i < sp.size(); ++i)
            expected[i] = static_cast<double>(composition.Weights()[i]) / CompositionTotal * Draws;
        EXPECT_LT(ChiSquare(observed, expected), ChiSquareLimit(19)) << (window ? "window" : "stream");
    }
}

TEST(Composition, ZeroWeightIsNeverDrawn)
{
    const std::vector<double> weights{5, 0, 5};
    const Composition composition("abc", weights);
    std::string out(100000, 0);
    RandomStream seed({1, StreamUse::Composition, 0, 0});
    composition.Fill(out.data(), out.size(), seed);
    EXPECT_EQ(out.find('b'), std::string::npos);
}

// Transitions of `s` read as a circle: context -> next residue -> count.
std::map<std::string, std::map<char, double>> CircularTransitions(const std::string& s, unsigned k)
{
    const std::string circle = s + s.substr(0, k);
    std::map<std::string, std::map<char, double>> t;
    for (std::size_t p = 0; p < s.size(); ++p)
        t[circle.substr(p, k)][circle[p + k]] += 1;
    return t;
}

TEST(MarkovChain, DrawsFollowTheRecordsTransitions)
{
    // Given the visits to a context, the residues that follow it are
    // independent draws from its row: a chi-square over all rows, with
    // (row size - 1) degrees of freedom each, summed.
    const std::string record = "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNA"
                               "LSALSDLHAHKLRVDPVNFKLLSHCLLVTLAAHLPAEFTPAVHASLDKFLASVSTVLTSKYR";
    for (unsigned k : {0u, 1u, 2u}) {
        SCOPED_TRACE("order " + std::to_string(k));
        const MarkovChain chain(record, k);
        ASSERT_EQ(chain.Order(), k);
        RandomStream seed({2718, StreamUse::Markov, 0, 0});
        const std::string out = chain.Draw(400000, seed);
        ASSERT_EQ(out.size(), 400000u);
        const auto rows = CircularTransitions(record, k);
        std::map<std::string, std::map<char, double>> seen;
        for (std::size_t p = k; p < out.size(); ++p)
            seen[out.substr(p - k, k)][out[p]] += 1;
        double chi = 0, df = 0;
        for (const auto& [context, next] : seen) {
            const auto row = rows.find(context);
            ASSERT_NE(row, rows.end()) << "context '" << context << "' is not in the record";
            double visits = 0, total = 0;
            for (const auto& [c, n] : next)
                visits += n;
            for (const auto& [c, n] : row->second)
                total += n;
            std::vector<double> observed, expected;
            for (const auto& [c, n] : next)
                ASSERT_TRUE(row->second.count(c)) << "'" << context << "' followed by '" << c << "'";
            for (const auto& [c, n] : row->second) {
                const auto o = next.find(c);
                observed.push_back(o == next.end() ? 0 : o->second);
                expected.push_back(visits * n / total);
            }
            chi += ChiSquare(observed, expected);
            df += static_cast<double>(row->second.size()) - 1;
        }
        EXPECT_LT(chi, ChiSquareLimit(df)) << "df " << df;
    }
}

TEST(MarkovChain, EdgesOfLength)
{
    RandomStream seed({9, StreamUse::Markov, 0, 0});
    EXPECT_EQ(MarkovChain("", 2).Draw(10, seed), "");
    EXPECT_EQ(MarkovChain("A", 3).Order(), 0u);
    EXPECT_EQ(MarkovChain("A", 3).Draw(4, seed), "AAAA");
    // An order of length - 1 only rotates the record.
    const std::string out = MarkovChain("ABCD", 9).Draw(8, seed);
    EXPECT_NE(std::string("ABCDABCDABC").find(out.substr(0, 4)), std::string::npos) << out;
    EXPECT_EQ(out.substr(4), out.substr(0, 4));
    RandomStream a({5, StreamUse::Markov, 0, 0}), b({5, StreamUse::Markov, 0, 0});
    EXPECT_EQ(MarkovChain("MKVLAAGVKL", 1).Draw(50, a), MarkovChain("MKVLAAGVKL", 1).Draw(50, b));
}

} // namespace
