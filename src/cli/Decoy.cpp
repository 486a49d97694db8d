#include "cli/Decoy.h"

#include "cli/CommandLine.h"
#include "core/BlockRun.h"
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"
#include "proteomics/TargetDecoyBuild.h"
#include "seqio/FastaReader.h"
#include "seqio/OutputTarget.h"
#include "seqio/RecordPipeline.h"
#include "seqio/StandardInput.h"
#include "seqio/TargetSink.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zufall::cli {

namespace {

constexpr char HelpHint[] = "; see 'ptngen decoy --help'";

// Whether `name` already carries `tag`, at either end: a database made
// twice, whichever position the first run used.
bool CarriesTag(std::string_view name, std::string_view tag)
{
    return name.starts_with(tag) || name.ends_with(tag);
}

std::string Percent(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// `text` with its blanks turned into line breaks where a line would grow
// past `width`: the help's paragraphs, whose lists come from the enzyme
// table, fill their lines as if they had been written out by hand.
std::string FillLines(std::string_view text, std::size_t width)
{
    std::string filled;
    std::size_t lineStart = 0;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        if (filled.size() > lineStart && filled.size() - lineStart + 1 + word.size() > width) {
            filled += '\n';
            lineStart = filled.size();
        } else if (filled.size() > lineStart) {
            filled += ' ';
        }
        filled += word;
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    }
    return filled;
}

// Every enzyme as `tell` gives it, listed in words: "a, b" and `last`
// before the final one ("a, b or c").
template <class Tell>
std::string ListEnzymes(std::string_view last, const Tell& tell)
{
    std::string list;
    const auto enzymes = proteomics::AllEnzymes();
    for (std::size_t k = 0; k < enzymes.size(); ++k) {
        if (k > 0)
            list += k + 1 < enzymes.size() ? std::string_view(", ") : last;
        list += tell(enzymes[k]);
    }
    return list;
}

// A worker's share of targets in the second pass, as the build takes them.
struct Share {
    std::vector<std::string_view> targets;
    std::vector<std::uint64_t> numbers;
};

} // namespace

int RunDecoy(int argc, const char* const* argv, const PtngenIo& io)
{
    CLI::App app{"Writes a target-decoy database: the FASTA inputs' records (the targets)\n"
                 "unchanged, then one decoy per target with the tag on its ID. A decoy is\n"
                 "the target reversed, or each of its peptides (as the enzyme cuts it)\n"
                 "reversed or shuffled with the residue at the cut kept in place, so that\n"
                 "the decoys digest into peptides of the targets' lengths and ends.\n"
                 "Inputs may be plain, gzip or BGZF; each is read twice. FILE - reads\n"
                 "standard input, once per command line; a pipe is kept in a temporary\n"
                 "file in $TMPDIR (or /tmp) for the second reading.",
                 "ptngen decoy"};
    UseHelpLayout(app);
    // Lines of the footer up to 77 characters, of an option's text up to 50,
    // as the help's other texts are written.
    app.footer(FillLines("Enzymes cut " + ListEnzymes(", or ", [](proteomics::Enzyme e) {
                             return proteomics::EnzymeCleavage(e) + " (" + std::string(proteomics::EnzymeName(e)) + ")";
                         }) +
                             ". Each shuffled decoy draws from a Philox4x64-10 stream of its own, named by the seed and "
                             "its target's number, so the same seed and inputs give the same output everywhere, "
                             "for any -j. Exit status: 0 when "
                             "everything was written, 1 when an input or the output failed (a target file is then "
                             "left as it was), 2 when the command line was wrong.",
                         77));
    std::vector<std::string> inputs;
    std::string output = "-";
    std::string methodText = "reverse", enzymeText = "trypsin", tag = "DECOY_", position = "prefix";
    std::string seedText, widthText = "60", threadsText;
    bool decoysOnly = false, force = false, verbose = false;

    app.set_help_flag("-h,--help", "print this help and exit");
    app.add_option("FILE", inputs, "FASTA files to read")->required()->type_name("FILE");
    app.add_option("-o,--output", output, "target file, replaced only when complete and\nlocked while written (a .fai or .gzi beside it\n"
                                          "is removed); - is standard output (default: -)")
        ->type_name("FILE");
    app.add_option("-m,--method", methodText,
                   "reverse (the whole protein), pseudo-reverse or\nshuffle (each peptide, its cut residue kept)\n"
                   "(default: reverse)")
        ->type_name("METHOD");
    app.add_option("-e,--enzyme", enzymeText,
                   FillLines("the enzyme that cuts peptides: " + ListEnzymes(" or ", proteomics::EnzymeName), 50) +
                       "\n(default: trypsin)")
        ->type_name("ENZYME");
    app.add_option("-t,--tag", tag, "text that marks a decoy's ID (default: DECOY_)")->type_name("TEXT");
    app.add_option("--tag-position", position, "prefix or suffix: where the tag goes on the ID\n(default: prefix)")
        ->type_name("WHERE");
    app.add_flag("--decoys-only", decoysOnly, "write the decoys alone, without the targets");
    app.add_flag("-f,--force", force, "make decoys also of records whose IDs already\ncarry the tag");
    auto* seedOption =
        app.add_option("-s,--seed", seedText, "seed of the shuffles, 0 to 2^64 - 1, decimal\nor 0x hex (default: "
                                              "a fresh one, told by -v)")
            ->type_name("N");
    app.add_option("-w,--width", widthText, "residues per line, 0 for one line (default: 60)")->type_name("N");
    auto* threadsOption = app.add_option("-j,--threads", threadsText,
                                         "records made at once, 1 to 256; the output is\nthe same for any "
                                         "number\n(default: the processors it may run on)")
                              ->type_name("N");
    app.add_flag("-v,--verbose", verbose,
                 "tell on standard error the seed, the records, and\nhow many decoy peptides of 7 or more "
                 "residues\nare also target peptides");

    if (const auto ended = ParseArguments(app, argc, argv, io, HelpHint))
        return *ended;

    proteomics::DecoyMethod method = proteomics::DecoyMethod::Reverse;
    proteomics::Enzyme enzyme = proteomics::Enzyme::Trypsin;
    bool suffix = false;
    std::uint32_t width = 60;
    std::uint64_t seed = 0;
    unsigned threads = DefaultThreads();
    try {
        if (methodText == "reverse")
            method = proteomics::DecoyMethod::Reverse;
        else if (methodText == "pseudo-reverse")
            method = proteomics::DecoyMethod::PseudoReverse;
        else if (methodText == "shuffle")
            method = proteomics::DecoyMethod::Shuffle;
        else
            throw UsageFault{"--method: '" + methodText + "' is not one of reverse, pseudo-reverse, shuffle"};
        const auto named = proteomics::EnzymeByName(enzymeText);
        if (!named)
            throw UsageFault{"--enzyme: '" + enzymeText + "' is not one of " + std::string(proteomics::EnzymeNames())};
        enzyme = *named;
        if (tag.empty())
            throw UsageFault{"--tag: must not be empty"};
        CheckIdText("--tag", tag);
        if (position != "prefix" && position != "suffix")
            throw UsageFault{"--tag-position: '" + position + "' is not one of prefix, suffix"};
        suffix = position == "suffix";
        width = ParseNumber("--width", widthText);
        if (threadsOption->count() > 0)
            threads = ParseNumber("--threads", threadsText, 1, 256);
        seed = seedOption->count() > 0 ? ParseSeed("--seed", seedText) : FreshSeed(io);
        CheckInputs(inputs, output);
    } catch (const UsageFault& e) {
        return ReportUsageFault(io, e, HelpHint);
    }
    if (verbose)
        io.err << "ptngen: seed " << seed << std::endl;

    try {
        seqio::OutputTarget target(output, io.dataFd);
        const bool shuffle = method == proteomics::DecoyMethod::Shuffle;
        // Each worker has its own memory in the build; the table of target
        // peptides is shared: filled by all in the first pass, only looked
        // up in the second.
        proteomics::TargetDecoyBuild build(method, enzyme, verbose, seed, threads);
        const bool firstPass = !decoysOnly || build.NeedsTargets();
        // Read twice, every input that is no regular file is kept (a pipe
        // copied whole) before anything is written: a copy that fails
        // leaves the target as it was.
        std::optional<seqio::RereadableInputs> kept;
        if (firstPass)
            kept.emplace(inputs);
        const auto rewind = [&] {
            if (kept)
                kept->Rewind();
        };
        seqio::TargetSink sink(output, target.Descriptor(), threads);
        seqio::RecordPipeline pipeline(sink.Sink(), threads, {true, width, seqio::LetterCase::AsIs});
        if (kept)
            pipeline.ReadFrom(kept->OpenAs());
        std::vector<Share> shares(threads);
        const auto refuseTagged = [&](const seqio::InputRecord& record) {
            if (!force && CarriesTag(record.name, tag))
                seqio::RecordPipeline::Refuse(record, seqio::QuotedName(record.name) + " already carries the tag '" + tag +
                                                   "' (a decoy database?); --force makes decoys of it anyway");
        };
        if (build.Reserves()) {
            std::uint64_t bytes = 0;
            for (std::size_t k = 0; k < inputs.size(); ++k)
                bytes += (kept ? kept->PlainBytes(k) : seqio::PlainFileBytes(inputs[k])).value_or(0);
            build.Reserve(bytes);
        }
        std::vector<std::uint64_t> recordsPerInput;

        // First pass: the targets as they are, their peptides, the check of
        // their tags; all before the first decoy.
        if (firstPass) {
            rewind();
            recordsPerInput = pipeline.Run(inputs, 1, [&](unsigned w, std::span<const seqio::OutputItem> items,
                                                          seqio::FastaBuffer& out) {
                for (const seqio::OutputItem& item : items) {
                    const seqio::InputRecord& record = *item.record;
                    refuseTagged(record);
                    if (!decoysOnly) {
                        out.BeginHeader(record.name);
                        if (!record.description.empty()) {
                            out.Append(' ');
                            out.Append(record.description);
                        }
                        out.Residues(record.sequence);
                    }
                    build.AddTarget(w, record.sequence);
                }
            });
            build.EndTargets(threads);
        }

        // Second pass: the decoys, each from a stream of its own (keyed by
        // the target's number), in the order of their targets.
        rewind();
        const auto counts = pipeline.Run(
            inputs, 1,
            [&](unsigned w, std::span<const seqio::OutputItem> items, seqio::FastaBuffer& out) {
                if (!firstPass)
                    for (const seqio::OutputItem& item : items)
                        refuseTagged(*item.record);
                Share& share = shares[w];
                share.targets.clear();
                share.numbers.clear();
                for (const seqio::OutputItem& item : items) {
                    share.targets.push_back(item.record->sequence);
                    share.numbers.push_back(item.number);
                }
                build.MakeDecoys(w, share.targets, share.numbers);
                for (std::size_t k = 0; k < items.size(); ++k) {
                    const seqio::InputRecord& record = *items[k].record;
                    out.BeginHeader(suffix ? std::string_view() : std::string_view(tag));
                    out.Append(record.name);
                    if (suffix)
                        out.Append(tag);
                    if (!record.description.empty()) {
                        out.Append(' ');
                        out.Append(record.description);
                    }
                    out.Residues(build.Decoy(w, k));
                }
            },
            firstPass ? &recordsPerInput : nullptr);
        std::uint64_t number = 0;
        for (const std::uint64_t records : counts)
            number += records;
        const proteomics::TargetDecoyCounts found = build.Counts();
        sink.Close();
        target.Commit();
        if (verbose) {
            io.err << "ptngen: " << number << " targets, " << number << " decoys (" << methodText
                   << (method == proteomics::DecoyMethod::Reverse ? "" : ", " + enzymeText) << ")\n";
            io.err << "ptngen: " << found.overlap.shared << " of " << found.overlap.peptides << " decoy peptides of "
                   << proteomics::MinComparedPeptide << " or more residues (" << enzymeText
                   << ") are also target peptides (" << Percent(found.overlap.shared, found.overlap.peptides) << ")\n";
            if (shuffle)
                io.err << "ptngen: " << found.reshuffled << " peptides shuffled again, " << found.unresolved
                       << " still target peptides after " << proteomics::DecoyMaker::MaxShuffles << " shuffles\n";
            io.err << "ptngen: " << found.targetPeptides << " distinct target peptides hashed in " << found.tableBytes
                   << " bytes" << std::endl;
        }
        return ExitCompleted;
    } catch (...) {
        return ReportRunFailure(io, output);
    }
}

} // namespace zufall::cli
