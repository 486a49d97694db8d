#include "ResidueDeflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace zufall::seqio;

namespace {

std::string Deflated(const std::string& data)
{
    std::string out(DeflateResiduesBound(data.size()) + 8, '\0');
    DeflateScratch scratch;
    const std::size_t size = DeflateResidues(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                             reinterpret_cast<unsigned char*>(out.data()), scratch);
    out.resize(size);
    return out;
}

// zlib's inflate on a raw deflate stream: the data, or a note of what failed.
std::string Inflated(const std::string& packed, std::size_t expected)
{
    std::string out(expected + 1, '\0');
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return "<inflateInit2 failed>";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const std::size_t left = z.avail_in;
    out.resize(z.total_out);
    inflateEnd(&z);
    if (result != Z_STREAM_END)
        return std::string("<inflate failed: ").append(std::to_string(result)).append(">");
    if (left != 0)
        return std::string("<bytes after the stream: ").append(std::to_string(left)).append(">");
    return out;
}

// What libdeflate makes of `data` at the level bgzip and htslib use.
std::size_t LibdeflateSize(const std::string& data)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
    const std::size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return size;
}

// The generator of the records' tests is beside the point here: any
// deterministic scramble of letters will do.
std::string Letters(std::size_t n, unsigned symbols, std::uint32_t seed)
{
    std::string text(n, 'a');
    for (char& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % symbols);
    }
    return text;
}

std::string Fasta(std::size_t records, std::size_t residues, std::uint32_t firstNumber)
{
    std::string text;
    const std::string letters = Letters(records * residues, 20, 7);
    for (std::size_t r = 0; r < records; ++r) {
        text += ">zufall_" + std::to_string(firstNumber + r) + " seed=12345\n";
        for (std::size_t at = 0; at < residues; at += 60)
            text += letters.substr(r * residues + at, std::min<std::size_t>(60, residues - at)) + "\n";
    }
    return text;
}

} // namespace

// Every input comes back from zlib's inflate byte for byte: the block
// header (code lengths and their run-length code), codes limited to 15
// bits when the counts would make them deeper, matches of every length up
// to 258 and distance up to 32 KiB, and the stored block for data that
// Huffman coding would not shrink.
TEST(DeflateResidues, InflatesToTheInput)
{
    std::string everyByte;
    for (std::size_t i = 0; i < DeflateResiduesMaxInput; ++i)
        everyByte += static_cast<char>((i * 2654435761u) >> 24);
    std::string fibonacci; // counts 1, 1, 2, 3, 5, ...: an optimal code 22 bits deep
    for (std::size_t a = 1, b = 1, symbol = 0; fibonacci.size() + a <= DeflateResiduesMaxInput; ++symbol) {
        fibonacci.append(a, static_cast<char>('A' + symbol));
        const std::size_t next = a + b;
        a = b;
        b = next;
    }
    std::string headers; // headers alone: long matches, up to 258 bytes
    while (headers.size() < 60000)
        headers += ">zufall_1 seed=4294967295 a description that runs on\n";
    const std::string window = Letters(40000, 20, 3);
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"one byte", "a"},
        {"one symbol", std::string(DeflateResiduesMaxInput, 'q')},
        {"raw residues", Letters(65280, 20, 1)},
        {"four symbols", Letters(65280, 4, 2)},
        {"every byte value", everyByte},
        {"skewed counts", fibonacci},
        {"FASTA", Fasta(190, 300, 998)},
        {"FASTA, one line per record", Fasta(50, 1200, 1)},
        {"headers only", headers},
        {"a header at the very end", Fasta(3, 60, 1) + ">zufall_4 seed=12345"},
        {"a header cut after 2 bytes", Fasta(3, 60, 1) + ">z"},
        {"'>' inside lines", ">a>b>c\nxx>yy\n>>>>\n>>>>\n" + Letters(100, 3, 4)},
        {"headers far apart", ">zufall_1 seed=12345\n" + window + "\n>zufall_1 seed=12345\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packed = Deflated(c.data);
        EXPECT_LE(packed.size(), c.data.size() + 5);
        EXPECT_TRUE(Inflated(packed, c.data.size()) == c.data);
    }
}

// What the format is for: drawn residues as small as libdeflate's level 6
// (bgzip's) makes them, and FASTA headers, which repeat the one before
// but for their number, coded as matches (Huffman codes alone leave the
// records 4 % larger).
TEST(DeflateResidues, KeepsUpWithMatchFindingOnDrawnRecords)
{
    for (const std::string& data : {Fasta(190, 300, 1), Fasta(60, 1000, 99990), Letters(65280, 20, 5)}) {
        const std::size_t matched = LibdeflateSize(data);
        EXPECT_LT(static_cast<double>(Deflated(data).size()), 1.005 * static_cast<double>(matched));
    }
}
