// Standard input read more than once: a command that reads its inputs in
// two passes (decoy: targets first, then decoys) takes "-" like a file.
#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zufall::seqio {

/// Standard input (descriptor 0) kept so that it can be read again from
/// where it started. A regular file (`< file`) is read again in place, from
/// the offset it had when it was kept. Anything else (a pipe, a FIFO, a
/// terminal) is read to its end at once and its bytes, compressed or not,
/// are copied into an unlinked temporary file in a folder, which every
/// reading then reads; the file is gone when the copy is closed or the
/// process ends.
class RereadableStandardInput {
public:
    /// Keeps standard input, copying it into `folder` where it is no
    /// regular file. Throws SequenceError "-: cannot be kept for a second
    /// reading in FOLDER: reason" (the system's text, e.g. "No space left
    /// on device") when the temporary file cannot be made or written,
    /// "-: read error: reason" when reading standard input fails, and
    /// "-: reason" when it is not open.
    explicit RereadableStandardInput(const std::string& folder = TemporaryFolder());
    /// Closes the kept input. Never throws.
    ~RereadableStandardInput();
    RereadableStandardInput(const RereadableStandardInput&) = delete;
    RereadableStandardInput& operator=(const RereadableStandardInput&) = delete;

    /// Puts the kept input on descriptor 0 at its start, for one reading
    /// of "-" (FastaReader, whose htslib stream closes descriptor 0 at its
    /// end). Throws SequenceError "-: read error: reason" when it cannot.
    void Rewind();

    /// Whether standard input was copied (false: a regular file, read in
    /// place).
    bool Copied() const noexcept { return m_copied; }

    /// The bytes a reading takes when they are plain text, as
    /// PlainFileBytes gives them for a named file; nothing for gzip or BGZF.
    std::optional<std::uint64_t> PlainBytes() const;

    /// Where copies go: $TMPDIR when it is set and not empty, else /tmp.
    static std::string TemporaryFolder();

private:
    platform::FileDescriptor m_fd; ///< the copy, or a duplicate of the regular file
    off_t m_start = 0;  ///< where reading starts in m_fd
    bool m_copied = false;
};

/// The inputs of a command that reads them twice, each kept so that it
/// can be read again: a regular file is read again by its name; "-" is
/// kept by a RereadableStandardInput; every other input that is no regular
/// file (a FIFO, /dev/stdin, /dev/fd/N, a process substitution `<(...)`)
/// is read to its end at once and copied into an unlinked temporary file,
/// which each reading opens anew (OpenAs). Copies are made before
/// anything is written, so a copy that fails leaves the target alone.
class RereadableInputs {
public:
    /// Keeps `inputs` (at most one "-"), copying into `folder`. Throws
    /// SequenceError "INPUT: cannot be kept for a second reading in
    /// FOLDER: reason", "INPUT: read error: reason", or "INPUT: reason"
    /// when an input cannot be opened.
    explicit RereadableInputs(const std::vector<std::string>& inputs,
                              const std::string& folder = RereadableStandardInput::TemporaryFolder());

    /// What to open for each input, in order: its name, or the copy's
    /// /proc/self/fd path (for RecordPipeline::ReadFrom).
    [[nodiscard]] const std::vector<std::string>& OpenAs() const noexcept { return m_openAs; }
    /// Makes "-" readable again from its start; call before each reading.
    void Rewind();
    /// The bytes input `k` holds when plain (see PlainFileBytes); nothing
    /// for gzip or BGZF, or when it cannot be told.
    [[nodiscard]] std::optional<std::uint64_t> PlainBytes(std::size_t k) const;

private:
    std::vector<std::string> m_openAs;
    std::vector<platform::FileDescriptor> m_copies; ///< per input; empty when read by name
    std::optional<RereadableStandardInput> m_standardInput;
};

} // namespace zufall::seqio
