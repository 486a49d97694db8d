// The one error kind of sequence input: a file that cannot be read as FASTA,
// reported with the place where reading stopped.
#pragma once

#include "core/Errors.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zufall::seqio {

/// A fault in an input sequence file. what() is "FILE:LINE: reason" when the
/// fault sits on a line (lines counted from 1), "FILE: reason" otherwise
/// (the file cannot be opened).
class SequenceError : public Exception {
public:
    SequenceError(const std::string& file, std::uint64_t line, const std::string& reason);
    SequenceError(const std::string& file, const std::string& reason);

    const std::string& File() const noexcept { return m_file; }
    /// 0 when the fault has no line.
    std::uint64_t Line() const noexcept { return m_line; }
    const std::string& Reason() const noexcept { return m_reason; }

private:
    std::string m_file;
    std::uint64_t m_line = 0;
    std::string m_reason;
};

/// A record's name as messages quote it: "'NAME'", cut after its first
/// 60 bytes with "..." after them, so that a name of megabytes gives a
/// line that can still be read.
[[nodiscard]] std::string QuotedName(std::string_view name);

} // namespace zufall::seqio
