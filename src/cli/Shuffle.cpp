#include "Shuffle.h"

#include "CommandLine.h"
#include "Draws.h"
#include "Errors.h"
#include "FastaReader.h"
#include "FastaWriter.h"
#include "KletShuffle.h"
#include "MarkovChain.h"
#include "OutputTarget.h"
#include "RecordFiles.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace zufall::cli {

namespace {

constexpr char HelpHint[] = "; see 'ptngen shuffle --help'";

enum class Model { Klet, Markov, Reverse };

// What every output record is made with.
struct Job {
    Model model;
    unsigned order;
    std::uint32_t copies;
    std::uint32_t seed;
};

// Residues read per batch: enough that starting the workers costs nothing
// per residue, little enough that two batches in flight stay small.
constexpr std::size_t BatchResidues = 1 << 20;

// One output record: a copy (from 1) of a record of the batch.
struct Item {
    std::size_t record;
    std::uint32_t copy;
};

// Records read together and drawn by the workers, with their outputs.
struct Batch {
    std::vector<seqio::FastaRecord> records; ///< the first `used` are this batch's
    std::size_t used = 0;
    std::vector<Item> items;           ///< the output records, in order
    std::vector<std::string> outputs;  ///< per item its residues
    std::uint64_t numbersBefore = 0;   ///< output records of the run before this batch
};

// Draws the outputs of items [from, to) of `batch`.
void Draw(const Job& job, Batch& batch, std::size_t from, std::size_t to, models::KletShuffler& shuffler)
{
    std::optional<models::MarkovChain> chain;
    std::size_t chainOf = 0;
    for (std::size_t i = from; i < to; ++i) {
        const Item item = batch.items[i];
        const std::string& sequence = batch.records[item.record].sequence;
        // Each output record has a stream of its own (see RecordSeed), so
        // the output does not depend on how items are shared out.
        std::uint32_t seed = models::RecordSeed(job.seed, batch.numbersBefore + i + 1);
        std::string& out = batch.outputs[i];
        switch (job.model) {
        case Model::Klet: shuffler.Shuffle(sequence, seed, out); break;
        case Model::Markov:
            if (!chain || chainOf != item.record) {
                chain.emplace(sequence, job.order);
                chainOf = item.record;
            }
            out = chain->Draw(sequence.size(), seed);
            break;
        case Model::Reverse: out.assign(sequence.rbegin(), sequence.rend()); break;
        }
    }
}

// The inputs one after another, read a batch at a time. A record with many
// copies may be spread over several batches, so that a batch's outputs
// stay near BatchResidues whatever --count is.
class InputQueue {
public:
    InputQueue(const std::vector<std::string>& inputs, std::uint32_t copies) : m_inputs(inputs), m_copies(copies) {}

    // Reads the next batch; false when the inputs are done. `number` counts
    // the output records before it and is advanced past the batch.
    bool Fill(Batch& batch, std::uint64_t& number)
    {
        batch.used = 0;
        batch.items.clear();
        batch.numbersBefore = number;
        std::size_t residues = 0;
        while (residues < BatchResidues && (m_nextCopy != 0 || ReadPending())) {
            if (batch.used == batch.records.size())
                batch.records.emplace_back();
            const std::size_t r = batch.used++;
            const std::size_t size = std::max<std::size_t>(1, m_pending.sequence.size());
            const std::uint64_t left = std::uint64_t{m_copies} - m_nextCopy + 1;
            const std::uint64_t take = std::min<std::uint64_t>(left, (BatchResidues - residues + size - 1) / size);
            for (std::uint64_t c = 0; c < take; ++c)
                batch.items.push_back({r, m_nextCopy++});
            residues += static_cast<std::size_t>(take) * size;
            if (take == left) {
                std::swap(batch.records[r], m_pending);
                m_nextCopy = 0;
            } else {
                batch.records[r] = m_pending;
            }
        }
        if (batch.outputs.size() < batch.items.size())
            batch.outputs.resize(batch.items.size());
        number += batch.items.size();
        return !batch.items.empty();
    }

private:
    // The next record of the inputs into m_pending; false at their end.
    bool ReadPending()
    {
        while (m_copies > 0) {
            if (!m_reader) {
                if (m_next == m_inputs.size())
                    return false;
                m_reader.emplace(m_inputs[m_next++]);
            }
            if (m_reader->Next(m_pending)) {
                m_nextCopy = 1;
                return true;
            }
            m_reader.reset();
        }
        return false;
    }

    const std::vector<std::string>& m_inputs;
    std::uint32_t m_copies;
    std::size_t m_next = 0;
    std::optional<seqio::FastaReader> m_reader;
    seqio::FastaRecord m_pending;
    std::uint32_t m_nextCopy = 0; ///< the next copy of m_pending to make; 0: none pending
};

} // namespace

int RunShuffle(int argc, const char* const* argv, const PtngenIo& io)
{
    CLI::App app{"Writes null models of real protein records: each record of the FASTA\n"
                 "inputs shuffled so that it keeps exactly its k-let counts (default k = 1,\n"
                 "a plain shuffle), or drawn from its order-K Markov chain, or reversed.\n"
                 "Inputs may be plain, gzip or BGZF; - is standard input.",
                 "ptngen shuffle"};
    UseHelpLayout(app);
    app.footer("The same seed and inputs give the same output everywhere. Exit status: 0\n"
               "when everything was written, 1 when an input or the output failed (a\n"
               "target file is then left as it was), 2 when the command line was wrong.");
    std::vector<std::string> inputs;
    std::string output = "-";
    std::string seedText, kletText = "1", markovText, countText = "1", widthText = "60";
    std::string prefix, suffix, threadsText;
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
    auto* threadsOption = app.add_option("-j,--threads", threadsText,
                                         "records drawn at once, 1 to 256; the output is\nthe same for any "
                                         "number (default: processors)")
                              ->type_name("N");
    app.add_flag("-v,--verbose", verbose, "tell the seed on standard error");

    if (const auto ended = ParseArguments(app, argc, argv, io, HelpHint))
        return *ended;

    Model model = Model::Klet;
    unsigned order = 1;
    std::uint32_t copies = 1, width = 60, seed = 0;
    std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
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
        if (threadsOption->count() > 0)
            threads = ParseNumber("--threads", threadsText, 1, 256);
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
        std::optional<seqio::BgzfSink> packed;
        if (seqio::IsCompressedName(output))
            packed.emplace(target.Descriptor(), static_cast<unsigned>(threads), std::string());
        const seqio::WriteStyle style{true, width, caseOptions.Case()};
        seqio::FastaWriter writer = packed ? seqio::FastaWriter(*packed, style)
                                           : seqio::FastaWriter(target.Descriptor(), style);
        const Job job{model, order, copies, seed};
        std::vector<models::KletShuffler> shufflers(threads, models::KletShuffler(model == Model::Klet ? order : 1));
        InputQueue queue(inputs, copies);
        std::string header;
        // Two batches: the workers draw one while this thread reads the
        // next and writes the one before. Declared before the tasks, so
        // that leaving early waits for the tasks first.
        Batch batches[2];
        std::vector<std::future<void>> running;
        auto launch = [&](Batch& batch) {
            const std::size_t items = batch.items.size();
            const std::size_t per = (items + threads - 1) / threads;
            for (std::size_t w = 0; w < threads && w * per < items; ++w) {
                const std::size_t from = w * per, to = std::min(items, from + per);
                running.push_back(std::async(std::launch::async, [&job, &batch, &shufflers, w, from, to] {
                    Draw(job, batch, from, to, shufflers[w]);
                }));
            }
        };
        auto wait = [&] {
            for (auto& task : running)
                task.get();
            running.clear();
        };
        std::uint64_t number = 0;
        Batch* current = &batches[0];
        Batch* next = &batches[1];
        bool have = queue.Fill(*current, number);
        if (have)
            launch(*current);
        while (have) {
            const bool more = queue.Fill(*next, number);
            wait();
            if (more)
                launch(*next);
            for (std::size_t i = 0; i < current->items.size(); ++i) {
                const Item item = current->items[i];
                const auto& record = current->records[item.record];
                // Appended piece by piece: GCC 12 at -O3 takes chains of
                // string + for overlapping copies (-Wrestrict, a false alarm).
                header.assign(prefix);
                header.append(record.name);
                header.append(suffix);
                if (copies > 1) {
                    header.push_back('_');
                    header.append(std::to_string(item.copy));
                }
                if (!record.description.empty()) {
                    header.push_back(' ');
                    header.append(record.description);
                }
                writer.Write(header, current->outputs[i]);
            }
            std::swap(current, next);
            have = more;
        }
        writer.Flush();
        if (packed)
            packed->Close();
        target.Commit();
        return ExitCompleted;
    } catch (...) {
        return ReportRunFailure(io, output);
    }
}

} // namespace zufall::cli
