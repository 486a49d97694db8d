#include "seqio/DrawnBlocks.h"
#include "seqio/DrawnDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace zufall::seqio;

namespace {

struct Written {
    std::string file;                 // the blocks back to back
    std::vector<std::size_t> inputs; // text bytes per block
};

Written Compress(const std::string& text, unsigned threads, std::size_t piece)
{
    Written out;
    DrawnBlocks blocks(threads);
    const DrawnBlocks::Emit emit = [&](const BgzfBlock& block) {
        out.file.append(reinterpret_cast<const char*>(block.data), block.size);
        out.inputs.push_back(block.input);
    };
    for (std::size_t at = 0; at < text.size(); at += piece)
        blocks.Add(text.data() + at, std::min(piece, text.size() - at), emit);
    blocks.Finish(emit);
    return out;
}

// Inflates each BGZF block as the gzip member it is (zlib checks its CRC
// and length); fails on a block whose size field or length is wrong.
std::string Inflate(const Written& written)
{
    std::string text;
    std::size_t at = 0;
    for (const std::size_t input : written.inputs) {
        const auto* block = reinterpret_cast<const unsigned char*>(written.file.data() + at);
        EXPECT_EQ(std::string(written.file, at, 4), "\x1f\x8b\x08\x04");
        EXPECT_EQ(std::string(written.file, at + 12, 2), "BC");
        const std::size_t size = (block[16] | block[17] << 8) + 1u;
        EXPECT_LE(size, BgzfBlockLimit);
        std::string out(input + 1, '\0');
        z_stream z{};
        EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
        z.next_in = const_cast<Bytef*>(block);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(z.avail_in, 0u) << "block size field longer than the member";
        EXPECT_EQ(z.total_out, input);
        inflateEnd(&z);
        text.append(out, 0, input);
        at += size;
    }
    EXPECT_EQ(at, written.file.size());
    return text;
}

std::string InflateRaw(const unsigned char* data, std::size_t size, std::size_t expected)
{
    std::string out(expected + 1, '\0');
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

} // namespace

// Every shape of text inflates to itself: headers matched against the one
// before (also overlapping, also too far back to be matched), a '>'
// among residues, a header cut by the block's end, runs of one symbol
// (the fewest codes), all byte values, counts whose codes would run
// longer than deflate allows, and nothing at all. Headers that
// repeat cost a few bytes each; a block that would not fit is refused.
TEST(DrawnDeflate, InflatesToTheTextForEveryShapeOfText)
{
    std::mt19937 random(11);
    const auto letters = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s)
            c = "ACDEFGHIKLMNPQRSTVWY"[random() % 20];
        return s;
    };
    std::string fasta;
    for (int record = 1; record <= 150; ++record)
        fasta += ">zufall_" + std::to_string(record) + " seed=1234567890\n" + letters(300) + "\n";
    std::string headers;
    for (int record = 1; record <= 2000; ++record)
        headers += ">zufall_" + std::to_string(record) + " seed=7\n";
    std::string bytes(BgzfBlockInput, '\0'); // fits a BGZF block even so
    for (char& c : bytes)
        c = static_cast<char>(random());
    // Symbol counts that grow as 1, 2, 4, 7, 12, 20, ... (each the two
    // before it and one more) make a Huffman tree 20 levels deep: codes
    // must be cut back to deflate's 15 bits.
    std::string deep;
    for (std::size_t i = 0, a = 1, b = 2; i < 20; ++i) {
        deep.append(a, static_cast<char>('A' + i));
        const std::size_t next = a + b + 1;
        a = b;
        b = next;
    }
    std::shuffle(deep.begin(), deep.end(), random);
    const std::string cases[] = {
        "",
        "A",
        std::string(DrawnDeflate::MaxInput, 'A'),
        "AC>GT" + letters(1000),
        fasta.substr(0, 40000),
        headers.substr(0, DrawnDeflate::MaxInput),
        ">a\n" + letters(40000) + "\n>a\n" + letters(100) + "\n>a\n>a\n>a",
        bytes,
        deep,
    };
    DrawnDeflate deflate;
    std::vector<unsigned char> out(BgzfBlockRoom);
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 20) + "... (" + std::to_string(text.size()) + " bytes)");
        const std::size_t size = deflate.Deflate(text.data(), text.size(), out.data(), out.size());
        ASSERT_GT(size, 0u);
        EXPECT_TRUE(InflateRaw(out.data(), size, text.size()) == text);
        if (&text == &cases[5]) {
            EXPECT_LT(size, text.size() / 5); // matched, not spelt out
        }
        EXPECT_EQ(deflate.Deflate(text.data(), text.size(), out.data(), size - 1), 0u);
    }
}

// Drawn letters and incompressible bytes, around block and batch edges,
// added whole or in pieces that straddle them: the blocks inflate to the
// text, hold BgzfBlockInput bytes each but the last, and are the same
// bytes on one thread and on three.
TEST(DrawnBlocks, BlocksInflateToTheTextWhateverThePiecesAndThreads)
{
    const std::size_t batch = DrawnBlocks::BatchBlocks * BgzfBlockInput;
    std::mt19937 random(5);
    for (const bool letters : {true, false}) {
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, BgzfBlockInput - 1, BgzfBlockInput,
                                         BgzfBlockInput + 1, batch, batch + 1, 2 * batch + 3 * BgzfBlockInput + 7}) {
            SCOPED_TRACE(std::to_string(length) + (letters ? " letters" : " bytes"));
            std::string text(length, '\0');
            for (char& c : text)
                c = letters ? "acdefghiklmnpqrstvwy"[random() % 20] : static_cast<char>(random());
            const Written whole = Compress(text, 1, std::max<std::size_t>(length, 1));
            EXPECT_TRUE(Inflate(whole) == text);
            ASSERT_EQ(whole.inputs.size(), (length + BgzfBlockInput - 1) / BgzfBlockInput);
            for (std::size_t i = 0; i + 1 < whole.inputs.size(); ++i)
                EXPECT_EQ(whole.inputs[i], BgzfBlockInput);
            if (letters) {
                EXPECT_LT(whole.file.size(), length * 6 / 10 + 100); // about 4.3 bits per letter
            }
            for (const auto& [threads, piece] : {std::pair{3u, batch}, std::pair{3u, std::size_t{100003}},
                                                 std::pair{2u, std::size_t{4096}}}) {
                const Written other = Compress(text, threads, piece);
                EXPECT_TRUE(other.file == whole.file) << threads << " threads, pieces of " << piece;
            }
        }
    }
}
