// A command's output blocks to its target: compressed when the target's
// name asks for it, else written as they are.
#pragma once

#include "core/BlockRun.h"
#include "seqio/BgzfSink.h"
#include "seqio/BlockSinks.h"

#include <optional>
#include <string>

namespace zufall::seqio {

/// Whether output to `name` is compressed: a name ending in ".gz" or ".bgz".
[[nodiscard]] bool IsCompressedName(const std::string& name);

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
