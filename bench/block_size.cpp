// Writes a run of records to standard output through the record pipeline
// with a chosen block size, so that block sizes can be timed side by side
// (bench/formats.sh); ptngen itself uses RecordBlockSize.
//
//   block_size BYTES SLOTS LENGTH [COUNT WIDTH]
//
// Raw residues when COUNT is absent, else COUNT FASTA records of LENGTH
// residues in lines of WIDTH. Seed 1, the default symbols.
#include "core/OutputFile.h"
#include "seqio/Records.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        std::fputs("usage: block_size BYTES SLOTS LENGTH [COUNT WIDTH]\n", stderr);
        return 2;
    }
    using namespace zufall;
    using namespace zufall::seqio;
    try {
        const auto block = static_cast<std::size_t>(std::stoull(argv[1]));
        const auto slots = static_cast<std::size_t>(std::stoull(argv[2]));
        const auto length = static_cast<std::int32_t>(std::stol(argv[3]));
        RecordLayout layout;
        if (argc == 6)
            layout = {RecordFormat::Fasta, static_cast<std::uint32_t>(std::stoul(argv[4])),
                      static_cast<std::uint32_t>(std::stoul(argv[5]))};
        const StreamBuffers buffers(block, slots);
        const BrokenPipeAsError quietPipe;
        StreamRecords(*SinkFor(1, buffers), buffers, length, "acdefghiklmnpqrstvwy", layout, 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "block_size: %s\n", e.what());
        return 1;
    }
    return 0;
}
