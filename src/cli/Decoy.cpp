#include "Decoy.h"

#include "CommandLine.h"
#include "Draws.h"
#include "Errors.h"
#include "FastaReader.h"
#include "FastaWriter.h"
#include "OutputTarget.h"
#include "TargetDecoy.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <ostream>

namespace zufall::cli {

namespace {

constexpr char HelpHint[] = "; see 'ptngen decoy --help'";

// Whether `name` already carries `tag`, at either end: a database made
// twice, whichever position the first run used.
bool CarriesTag(const std::string& name, const std::string& tag)
{
    return name.starts_with(tag) || name.ends_with(tag);
}

std::string Share(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

} // namespace

int RunDecoy(int argc, const char* const* argv, const PtngenIo& io)
{
    CLI::App app{"Writes a target-decoy database: the FASTA inputs' records (the targets)\n"
                 "unchanged, then one decoy per target with the tag on its ID. A decoy is\n"
                 "the target reversed, or each of its peptides (as the enzyme cuts it)\n"
                 "reversed or shuffled with the residue at the cut kept in place, so that\n"
                 "the decoys digest into peptides of the targets' lengths and ends.\n"
                 "Inputs may be plain, gzip or BGZF; each is read twice.",
                 "ptngen decoy"};
    UseHelpLayout(app);
    app.footer("Enzymes cut after K/R not before P (trypsin), after K/R (trypsin/p), after K\n"
               "not before P (lys-c), after R not before P (arg-c), after E not before P\n"
               "(glu-c), before D (asp-n), after F/W/Y/L not before P (chymotrypsin), or\n"
               "nowhere (none). The same seed and inputs give the same output everywhere.\n"
               "Exit status: 0 when everything was written, 1 when an input or the output\n"
               "failed (a target file is then left as it was), 2 when the command line was\n"
               "wrong.");
    std::vector<std::string> inputs;
    std::string output = "-";
    std::string methodText = "reverse", enzymeText = "trypsin", tag = "DECOY_", position = "prefix";
    std::string seedText, widthText = "60";
    bool decoysOnly = false, force = false, verbose = false;

    app.set_help_flag("-h,--help", "print this help and exit");
    app.add_option("FILE", inputs, "FASTA files to read")->required()->type_name("FILE");
    app.add_option("-o,--output", output, "target file, replaced only when complete; - is\nstandard output "
                                          "(default: -)")
        ->type_name("FILE");
    app.add_option("-m,--method", methodText,
                   "reverse (the whole protein), pseudo-reverse or\nshuffle (each peptide, its cut residue kept)\n"
                   "(default: reverse)")
        ->type_name("METHOD");
    app.add_option("-e,--enzyme", enzymeText,
                   "the enzyme that cuts peptides: trypsin, trypsin/p,\nlys-c, arg-c, glu-c, asp-n, chymotrypsin "
                   "or none\n(default: trypsin)")
        ->type_name("ENZYME");
    app.add_option("-t,--tag", tag, "text that marks a decoy's ID (default: DECOY_)")->type_name("TEXT");
    app.add_option("--tag-position", position, "prefix or suffix: where the tag goes on the ID\n(default: prefix)")
        ->type_name("WHERE");
    app.add_flag("--decoys-only", decoysOnly, "write the decoys alone, without the targets");
    app.add_flag("-f,--force", force, "make decoys also of records whose IDs already\ncarry the tag");
    auto* seedOption =
        app.add_option("-s,--seed", seedText, "seed of the shuffles, 0 to 4294967295\n(default: a fresh one, "
                                              "told by -v)")
            ->type_name("N");
    app.add_option("-w,--width", widthText, "residues per line, 0 for one line (default: 60)")->type_name("N");
    app.add_flag("-v,--verbose", verbose,
                 "tell on standard error the seed, the records, and\nhow many decoy peptides of 7 or more "
                 "residues\nare also target peptides");

    if (const auto ended = ParseArguments(app, argc, argv, io, HelpHint))
        return *ended;

    models::DecoyMethod method = models::DecoyMethod::Reverse;
    models::Enzyme enzyme = models::Enzyme::Trypsin;
    bool suffix = false;
    std::uint32_t width = 60, seed = 0;
    try {
        if (methodText == "reverse")
            method = models::DecoyMethod::Reverse;
        else if (methodText == "pseudo-reverse")
            method = models::DecoyMethod::PseudoReverse;
        else if (methodText == "shuffle")
            method = models::DecoyMethod::Shuffle;
        else
            throw UsageFault{"--method: '" + methodText + "' is not one of reverse, pseudo-reverse, shuffle"};
        const auto named = models::EnzymeByName(enzymeText);
        if (!named)
            throw UsageFault{"--enzyme: '" + enzymeText + "' is not one of " + std::string(models::EnzymeNames())};
        enzyme = *named;
        if (tag.empty())
            throw UsageFault{"--tag: must not be empty"};
        if (tag.find_first_of(" \t\r\n") != std::string::npos)
            throw UsageFault{"--tag: '" + tag + "' holds a blank, which would end the ID"};
        if (position != "prefix" && position != "suffix")
            throw UsageFault{"--tag-position: '" + position + "' is not one of prefix, suffix"};
        suffix = position == "suffix";
        width = ParseNumber("--width", widthText);
        seed = seedOption->count() > 0 ? ParseNumber("--seed", seedText) : FreshSeed(io);
        for (const auto& input : inputs) {
            if (input == "-")
                throw UsageFault{"FILE: standard input (-) cannot be read twice; save it to a file first"};
            if (seqio::SameFile(input, output))
                throw UsageFault{"--output: '" + output + "' is also an input"};
        }
    } catch (const UsageFault& e) {
        io.err << "ptngen: " << e.message << HelpHint << '\n';
        return ExitUsage;
    }
    if (verbose)
        io.err << "ptngen: seed " << seed << std::endl;

    try {
        seqio::OutputTarget target(output, io.dataFd);
        seqio::FastaWriter writer(target.Descriptor(), {true, width, seqio::LetterCase::AsIs});
        const models::Digest digest(enzyme);
        const bool shuffle = method == models::DecoyMethod::Shuffle;
        const bool needTargets = shuffle || verbose;
        models::PeptideSet targets;
        models::DecoyMaker maker(method, enzyme, shuffle ? &targets : nullptr);
        models::PeptideBatch peptides(digest);
        seqio::FastaRecord record;
        std::string header;
        std::vector<std::uint64_t> recordsPerInput(inputs.size(), 0);
        const bool firstPass = !decoysOnly || needTargets;

        // First pass: the targets as they are, their peptides, the check of
        // their tags; all before the first decoy.
        if (firstPass) {
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                seqio::FastaReader reader(inputs[i]);
                while (reader.Next(record)) {
                    if (!force && CarriesTag(record.name, tag))
                        throw seqio::SequenceError(inputs[i], record.line,
                                                   "'" + record.name + "' already carries the tag '" + tag +
                                                       "' (a decoy database?); --force makes decoys of it anyway");
                    ++recordsPerInput[i];
                    if (!decoysOnly) {
                        header.assign(record.name);
                        if (!record.description.empty())
                            header.append(" ").append(record.description);
                        writer.Write(header, record.sequence);
                    }
                    if (needTargets)
                        peptides.Insert(record.sequence, targets);
                }
            }
            peptides.InsertRest(targets);
        }

        // Second pass: the decoys, each from a stream of its own (see
        // RecordSeed), in the order of their targets. They are made in
        // batches of records, so that the look-ups of a batch's shuffled
        // peptides in the table of target peptides are done together.
        constexpr std::size_t BatchResidues = 4u << 20, BatchRecords = 1u << 16;
        models::PeptideOverlap overlap;
        std::uint64_t number = 0;
        std::vector<seqio::FastaRecord> batch(1);
        std::size_t filled = 0, batchResidues = 0;
        std::vector<std::string_view> views;
        std::vector<std::uint32_t> seeds;
        std::vector<std::string> decoys;
        const auto writeBatch = [&] {
            views.clear();
            for (std::size_t k = 0; k < filled; ++k)
                views.emplace_back(batch[k].sequence);
            maker.MakeAll(views, seeds, decoys);
            for (std::size_t k = 0; k < filled; ++k) {
                const seqio::FastaRecord& r = batch[k];
                // Appended piece by piece: GCC 12 warns falsely (-Wrestrict)
                // on chains of string concatenations.
                header.clear();
                if (!suffix)
                    header.append(tag);
                header.append(r.name);
                if (suffix)
                    header.append(tag);
                if (!r.description.empty())
                    header.append(" ").append(r.description);
                writer.Write(header, decoys[k]);
                if (verbose)
                    peptides.Count(decoys[k], targets, overlap);
            }
            seeds.clear();
            filled = 0;
            batchResidues = 0;
        };
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            seqio::FastaReader reader(inputs[i]);
            std::uint64_t records = 0;
            for (;;) {
                if (filled == batch.size())
                    batch.emplace_back();
                seqio::FastaRecord& next = batch[filled];
                if (!reader.Next(next))
                    break;
                if (!firstPass && !force && CarriesTag(next.name, tag))
                    throw seqio::SequenceError(inputs[i], next.line,
                                               "'" + next.name + "' already carries the tag '" + tag +
                                                   "' (a decoy database?); --force makes decoys of it anyway");
                ++records;
                seeds.push_back(models::RecordSeed(seed, ++number));
                ++filled;
                batchResidues += next.sequence.size();
                if (batchResidues >= BatchResidues || filled >= BatchRecords)
                    writeBatch();
            }
            if (firstPass && records != recordsPerInput[i])
                throw seqio::SequenceError(inputs[i], "changed while it was read");
        }
        writeBatch();
        if (verbose)
            peptides.CountRest(targets, overlap);
        writer.Flush();
        target.Commit();
        if (verbose) {
            io.err << "ptngen: " << number << " targets, " << number << " decoys (" << methodText
                   << (method == models::DecoyMethod::Reverse ? "" : ", " + enzymeText) << ")\n";
            io.err << "ptngen: " << overlap.shared << " of " << overlap.peptides << " decoy peptides of "
                   << models::MinComparedPeptide << " or more residues (" << enzymeText
                   << ") are also target peptides (" << Share(overlap.shared, overlap.peptides) << ")\n";
            if (shuffle)
                io.err << "ptngen: " << maker.Reshuffled() << " peptides shuffled again, " << maker.Unresolved()
                       << " still target peptides after " << models::DecoyMaker::MaxShuffles << " shuffles\n";
            io.err << "ptngen: " << targets.Size() << " distinct target peptides hashed in "
                   << targets.Bytes() << " bytes" << std::endl;
        }
        return ExitCompleted;
    } catch (...) {
        return ReportRunFailure(io, output);
    }
}

} // namespace zufall::cli
