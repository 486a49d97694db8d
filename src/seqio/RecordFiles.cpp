#include "seqio/RecordFiles.h"

#include "core/Errors.h"
#include "core/OutputFile.h"
#include "seqio/BgzfSink.h"
#include "seqio/DrawnCoding.h"
#include "seqio/Libraries.h"
#include "seqio/OutputTarget.h"
#include "seqio/TargetSink.h"

#include <algorithm>
#include <charconv>

namespace zufall::seqio {

namespace {

void AppendNumber(std::string& text, std::uint64_t value)
{
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The .fai index of the FASTA text StreamRecords writes: per record its
// name, length, the offset of its first residue, the residues per line and
// the bytes per line. The lines go to `flush` a megabyte or so at a
// time: a run of a hundred million records has an index of gigabytes.
template <class Flush>
void BuildFastaIndex(std::int32_t length, const RecordLayout& layout, std::uint64_t seed, Flush flush)
{
    const auto residues = static_cast<std::uint64_t>(std::max(length, 0));
    const std::uint64_t lineBases = layout.width == 0 ? residues : std::min<std::uint64_t>(layout.width, residues);
    const std::uint64_t lines = residues == 0 ? 0 : layout.width == 0 ? 1 : (residues + layout.width - 1) / layout.width;
    std::string seedText = " seed=";
    AppendNumber(seedText, seed);
    std::string index;
    std::uint64_t offset = 0;
    for (std::uint64_t number = 1; number <= layout.count; ++number) {
        const std::size_t start = index.size();
        index += FastaRecordName;
        index += '_';
        AppendNumber(index, number);
        const std::size_t nameSize = index.size() - start;
        offset += 1 + nameSize + seedText.size() + 1; // ">", name, " seed=N", "\n"
        index += '\t';
        AppendNumber(index, residues);
        index += '\t';
        AppendNumber(index, offset);
        index += '\t';
        AppendNumber(index, lineBases);
        index += '\t';
        AppendNumber(index, lineBases + 1);
        index += '\n';
        offset += residues + lines;
        if (index.size() >= (1u << 20)) {
            flush(index);
            index.clear();
        }
    }
    flush(index);
}

// The bytes of all header lines of a run's FASTA records (none for raw):
// each is the first one's less its number's one digit, and its own number.
std::uint64_t HeaderBytes(const RecordLayout& layout, std::uint64_t seed)
{
    if (layout.format != RecordFormat::Fasta)
        return 0;
    return NumberedHeaderBytes(layout.count, FastaHeader(1, seed).size() - 1);
}

void WriteFastaIndex(int fd, const std::string& name, std::int32_t length, const RecordLayout& layout,
                     std::uint64_t seed)
{
    try {
        BuildFastaIndex(length, layout, seed, [&](const std::string& text) { WriteAll(fd, text.data(), text.size()); });
    } catch (const EInOutError& e) {
        throw IndexFileError(name, e);
    }
}

} // namespace


Outcome GenerateRecordFiles(const std::string& target, std::string_view lengthText, const SymbolList& symbols,
                            const RecordLayout& layout, const RecordGenerator& generator,
                            const FileOptions& options, const RecordProgress& progress)
{
    const std::uint64_t seed = generator.seed;
    if (IsMissingTarget(target))
        return Outcome::NoTarget;
    const bool compressed = IsCompressedName(target);
    const bool fai = options.index && layout.format == RecordFormat::Fasta;
    const bool gzi = options.index && compressed;
    // Everything that can fail without the disk fails before it: the
    // checks, the memory, the libraries.
    const CheckedRun run = CheckRecords(lengthText, symbols, layout);
    const auto buffers = RecordBuffers(run.length, layout);
    if (compressed)
        Hts();
    OutputTarget file(target, -1);
    const int faiFd = fai ? file.Index(".fai") : -1;
    const GziOutput gziOutput{gzi ? file.Index(".gzi") : -1, target + ".gzi"};
    const BrokenPipeAsError quietPipe;
    if (compressed) {
        const std::uint64_t residues = static_cast<std::uint64_t>(std::max(run.length, 0)) * layout.count;
        BgzfSink sink(file.Descriptor(), std::max(options.threads, 1u),
                      CodingForDraws(HeaderBytes(layout, seed), residues,
                                     layout.format == RecordFormat::Fasta ? layout.width : 0, UniformBits(run.table)),
                      gziOutput);
        StreamRecords(sink, *buffers, run.length, run.table, layout, generator, progress);
        sink.Close();
    } else {
        StreamRecords(*SinkFor(file.Descriptor(), *buffers), *buffers, run.length, run.table, layout, generator,
                      progress);
    }
    if (fai)
        WriteFastaIndex(faiFd, target + ".fai", run.length, layout, seed);
    file.Commit();
    return Outcome::Completed;
}

} // namespace zufall::seqio
