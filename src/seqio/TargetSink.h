// A command's output blocks to its target: compressed when the target's
// name asks for it, else written as they are.
#pragma once

#include "core/BlockRun.h"
#include "seqio/BgzfSink.h"
#include "seqio/BlockSinks.h"

#include <optional>
#include <string>
#include <string_view>

namespace zufall::seqio {

/// Whether output to `name` is compressed: a name ending in ".gz" or ".bgz",
/// letters of either case (".GZ").
[[nodiscard]] bool IsCompressedName(const std::string& name);

/// The format a name ending in another compressor's suffix asks for, which
/// no command writes ("bzip2" for ".bz2"; also ".xz", ".zst", ".lz4",
/// ".lzma" and ".zip", either case); empty for any other name.
[[nodiscard]] std::string_view UnwrittenCompression(const std::string& name);

/// The blocks of a command's output to the open target `fd` named `name`:
/// BGZF by a BgzfSink on `threads` threads when IsCompressedName(name),
/// else written as they are.
class TargetSink {
public:
    TargetSink(const std::string& name, int fd, unsigned threads);

    BlockSink& Sink() noexcept { return m_packed ? static_cast<BlockSink&>(*m_packed) : m_plain; }
    /// Ends a compressed stream (BgzfSink::Close); nothing for a plain one.
    void Close();

private:
    std::optional<BgzfSink> m_packed;
    DescriptorSink m_plain;
};

} // namespace zufall::seqio
