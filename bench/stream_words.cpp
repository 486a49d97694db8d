// The raw 32-bit words as the models draw them, as binary on stdout, for a
// test battery that reads a generator from a pipe:
//
//   stream_words [SEED [RECORD]] | dieharder -a -g 200
//
// The words are RandomStream::Bits32() of the stream {SEED, shuf, RECORD, 0}
// in order (the low half of each 64-bit word, then its high half): the
// stream's 64-bit words little-endian, the same bytes that Draws' groups
// (whole words), Index (halves) and SmallIndex (quarters, lowest first)
// read, so a fault in the parts or the buffering shows here as well as a
// fault of the generator. It writes until the reader closes the pipe.
#include "models/RandomStream.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    using zufall::models::RandomStream;
    using zufall::models::StreamKey;
    using zufall::models::StreamUse;
    const std::uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 1;
    const std::uint64_t record = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 0;
    RandomStream stream(StreamKey{seed, StreamUse::Shuffle, record, 0});
    // 1 MiB writes: dieharder reads 4 bytes at a time through stdio, a
    // larger pipe buffer changes nothing but the system calls.
    static std::uint32_t buffer[1 << 18];
    for (;;) {
        for (auto& word : buffer)
            word = stream.Bits32();
        const char* bytes = reinterpret_cast<const char*>(buffer);
        std::size_t left = sizeof buffer;
        while (left > 0) {
            const ssize_t written = ::write(STDOUT_FILENO, bytes, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return 0; // the reader is done
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
    }
}
