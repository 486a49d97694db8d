#include "Shuffle.h"

#include "CommandLine.h"
#include "Draws.h"
#include "Errors.h"
#include "FastaReader.h"
#include "FastaWriter.h"
#include "KletShuffle.h"
#include "MarkovChain.h"
#include "OutputTarget.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <ostream>

namespace zufall::cli {

namespace {

constexpr char HelpHint[] = "; see 'ptngen shuffle --help'";

enum class Model { Klet, Markov, Reverse };

} // namespace

int RunShuffle(int argc, const char* const* argv, const PtngenIo& io)
{
    CLI::App app{"Writes null models of real protein records: each record of the FASTA\n"
                 "inputs shuffled so that it keeps exactly its k-let counts (default k = 1,\n"
                 "a plain shuffle), or drawn from its order-K Markov chain, or reversed.\n"
                 "Inputs may be plain, gzip or BGZF; - is standard input.",
                 "ptngen shuffle"};
    app.get_formatter()->column_width(26);
    app.footer("The same seed and inputs give the same output everywhere. Exit status: 0\n"
               "when everything was written, 1 when an input or the output failed (a\n"
               "target file is then left as it was), 2 when the command line was wrong.");
    std::vector<std::string> inputs;
    std::string output = "-";
    std::string seedText, kletText = "1", markovText, countText = "1", widthText = "60";
    std::string prefix, suffix;
    bool reverse = false, verbose = false;
    CaseOptions caseOptions;

    app.set_help_flag("-h,--help", "print this help and exit");
    app.add_option("FILE", inputs, "FASTA files to read, - for standard input")->required()->type_name("FILE");
    app.add_option("-o,--output", output, "target file, replaced only when complete; - is\nstandard output "
                                          "(default: -)")
        ->type_name("FILE");
    auto* seedOption =
        app.add_option("-s,--seed", seedText, "seed to start from, 0 to 4294967295\n(default: a fresh one, "
                                              "told by -v)")
            ->type_name("N");
    auto* kletOption = app.add_option("-k,--klet", kletText,
                                      "keep the counts of every k-let, k from 1 to 1000\n(default: 1)")
                           ->type_name("K");
    auto* markovOption = app.add_option("--markov", markovText,
                                        "instead draw from the record's order-K Markov\nchain, K from 0 to 1000")
                             ->type_name("K");
    auto* reverseOption = app.add_flag("--reverse", reverse, "instead write each record reversed");
    kletOption->excludes(markovOption)->excludes(reverseOption);
    markovOption->excludes(reverseOption);
    app.add_option("-c,--count", countText, "output records per input record (default: 1)")->type_name("N");
    app.add_option("-w,--width", widthText, "residues per line, 0 for one line (default: 60)")->type_name("N");
    app.add_option("--id-prefix", prefix, "text put before each record's ID (default: none)")->type_name("TEXT");
    auto* suffixOption = app.add_option("--id-suffix", suffix,
                                        "text put after each record's ID (default: _shuf,\n_markov or _rev; "
                                        "with -c above 1 the copy's number\nfollows, as _shuf_2)")
                             ->type_name("TEXT");
    AddCaseOptions(app, caseOptions);
    app.add_flag("-v,--verbose", verbose, "tell the seed on standard error");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, io.out, io.err);
    } catch (const CLI::ParseError& e) {
        io.err << "ptngen: " << e.what() << HelpHint << '\n';
        return ExitUsage;
    }

    Model model = Model::Klet;
    unsigned order = 1;
    std::uint32_t copies = 1, width = 60, seed = 0;
    try {
        if (markovOption->count() > 0) {
            model = Model::Markov;
            order = ParseNumber("--markov", markovText, 0, 1000);
        } else if (reverse) {
            model = Model::Reverse;
        } else {
            order = ParseNumber("--klet", kletText, 1, 1000);
        }
        copies = ParseNumber("--count", countText);
        width = ParseNumber("--width", widthText);
        seed = seedOption->count() > 0 ? ParseNumber("--seed", seedText) : FreshSeed(io);
        std::size_t standardInputs = 0;
        for (const auto& input : inputs) {
            if (input == "-" && ++standardInputs > 1)
                throw UsageFault{"FILE: standard input (-) can be read only once"};
            if (seqio::SameFile(input, output))
                throw UsageFault{"--output: '" + output + "' is also an input"};
        }
    } catch (const UsageFault& e) {
        io.err << "ptngen: " << e.message << HelpHint << '\n';
        return ExitUsage;
    }
    if (suffixOption->count() == 0)
        suffix = model == Model::Klet ? "_shuf" : model == Model::Markov ? "_markov" : "_rev";
    if (verbose)
        io.err << "ptngen: seed " << seed << std::endl;

    try {
        seqio::OutputTarget target(output, io.dataFd);
        seqio::FastaWriter writer(target.Descriptor(), {true, width, caseOptions.Case()});
        models::KletShuffler shuffler(model == Model::Klet ? order : 1);
        seqio::FastaRecord record;
        std::string header, residues;
        std::uint64_t number = 0;
        for (const auto& input : inputs) {
            seqio::FastaReader reader(input);
            while (reader.Next(record)) {
                const models::MarkovChain chain(model == Model::Markov ? std::string_view(record.sequence)
                                                                       : std::string_view(),
                                                order);
                for (std::uint32_t copy = 1; copy <= copies; ++copy) {
                    // Each output record has a stream of its own (see RecordSeed).
                    std::uint32_t recordSeed = models::RecordSeed(seed, ++number);
                    switch (model) {
                    case Model::Klet: shuffler.Shuffle(record.sequence, recordSeed, residues); break;
                    case Model::Markov: residues = chain.Draw(record.sequence.size(), recordSeed); break;
                    case Model::Reverse: residues = models::Reverse(record.sequence); break;
                    }
                    header = prefix + record.name + suffix;
                    if (copies > 1)
                        header += "_" + std::to_string(copy);
                    if (!record.description.empty())
                        header += " " + record.description;
                    writer.Write(header, residues);
                }
            }
        }
        writer.Flush();
        target.Commit();
        return ExitCompleted;
    } catch (const seqio::SequenceError& e) {
        io.err << "ptngen: " << e.what() << '\n';
    } catch (const EInOutError& e) {
        if (output == "-" && e.ErrorCode() == EPIPE)
            return ExitCompleted;
        io.err << "ptngen: " << output << ": " << e.what() << '\n';
    } catch (const std::exception& e) {
        io.err << "ptngen: " << e.what() << '\n';
    }
    return ExitFailed;
}

} // namespace zufall::cli
