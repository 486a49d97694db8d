// Writing a protein chain file: the bytes of N symbols drawn uniformly at
// random from a symbol list, concatenated in draw order, with no header,
// separator or line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zufall {

class SymbolList;

/// How a generation ended when it did not throw.
enum class Outcome {
    NoTarget,  ///< the target name was empty or the placeholder; no file touched
    Completed, ///< the file was written in full and closed
};

/// The target field's initial text; a generation treats it as "no target".
inline constexpr char PlaceholderTarget[] = "<Zieldatei>";

/// Whether `target` names no file: the empty name or exactly
/// PlaceholderTarget (byte for byte, case and blanks counting).
inline bool IsMissingTarget(const std::string& target)
{
    return target.empty() || target == PlaceholderTarget;
}

/// Bytes per system write for regular files. A multiple of 128: files used to
/// be written through a 128-byte text buffer, and keeping whole multiples of
/// it means a failed write loses at most the block in hand, never splits one.
inline constexpr std::size_t WriteBlockSize = 128 * 2048; // 256 KiB

/// Gives the seed a generation starts from.
using SeedSource = std::function<std::uint32_t()>;

/// Writes a protein chain file.
///
/// In order: sets RandSeed (from `seed` when given, else SeedRandom() from
/// the system clock); returns NoTarget when `target` is empty or exactly
/// PlaceholderTarget; converts `lengthText` with ParseLength and checks that
/// a length of 1 or more has symbols to draw from, both before anything on
/// disk is touched; creates or truncates `target`, reopens it for appending,
/// draws max(length, 0) symbols and writes them; closes the file; returns
/// Completed. `target` is a file-system name used as given (relative names
/// resolve against the current directory).
///
/// Throws EConvertError for an invalid length text, EStringListError
/// "List index out of bounds (0)" for an empty list with a length of 1 or
/// more (in both cases the disk is left as it was), and EInOutError for a
/// failed create, lock, reopen, write or close (the file keeps the blocks
/// written before the failure; a target locked by another writer is left
/// as it was). Throws EOutOfMemory, before the target is touched, when the
/// memory of the writes cannot be had. The file is released on every path.
/// A terminal as target gets each symbol written at once; every other
/// target gets WriteBlockSize blocks. Memory use does not depend on the
/// length. A reader of a FIFO that leaves early gives EInOutError
/// "I/O error 32", not SIGPIPE.
Outcome GenerateSequence(const std::string& target, std::string_view lengthText,
                         const SymbolList& symbols, const SeedSource& seed = {});

/// The same generation onto an open descriptor (standard output, a pipe),
/// which has no name to check and stays open: sets RandSeed as above,
/// converts `lengthText`, takes the memory, then writes the symbols in
/// blocks. Throws as GenerateSequence does.
void GenerateSequenceTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                        const SeedSource& seed = {});

/// How WriteSequence hands bytes to the descriptor.
enum class WriteMode {
    Blocks,         ///< WriteBlockSize blocks, the rest at the end
    EachSymbolAtOnce ///< one write per symbol (terminals and other devices)
};

/// The memory the writes of a generation work in, taken in full before the
/// target is touched, so that a lack of memory costs no file.
class WriteBuffers {
public:
    /// Room for `bytes` bytes. Throws EOutOfMemory when it cannot be had.
    explicit WriteBuffers(std::size_t bytes);

    /// What WriteSymbols needs for `count` symbols: up to one block, or the
    /// pipeline's blocks from ParallelWriteFrom symbols on.
    [[nodiscard]] static std::size_t ForSymbols(std::uint64_t count) noexcept;

    char* Data() const noexcept { return m_data.get(); }
    std::size_t Size() const noexcept { return m_size; }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size;
};

/// Draws `length` symbols (nothing for 0 or less) from `entries`, advancing
/// RandSeed once per symbol, and writes their bytes to `fd`, which stays
/// open. An empty `entries` with a length of 1 or more throws
/// EStringListError "List index out of bounds (0)" before anything is drawn.
/// A failed write throws EInOutError; bytes written before it stay written.
void WriteSequence(int fd, std::int32_t length, const std::vector<std::string>& entries,
                   WriteMode mode);

/// WriteSequence in `buffers`, which hold at least
/// WriteBuffers::ForSymbols(length) bytes; allocates nothing.
void WriteSequence(int fd, std::int32_t length, const std::vector<std::string>& entries,
                   WriteMode mode, const WriteBuffers& buffers);

/// From this many symbols on, WriteSymbols draws and writes on two threads
/// taking turns. Below it the thread costs more than the overlap
/// saves: it often starts on the creator's processor, and the scheduler
/// takes some milliseconds to move it (measured: a wash at 32 MiB, a tenth
/// faster at 128 MiB, a quarter at 1 GB; slower below).
inline constexpr std::uint64_t ParallelWriteFrom = 128 * WriteBlockSize; // 32 MiB

/// Called after each block that WriteSymbols wrote, with the block's size
/// in bytes: in order and one call at a time, on the thread that wrote the
/// block (from ParallelWriteFrom symbols on, not necessarily the caller).
using BlockWritten = std::function<void(std::size_t bytes)>;

/// Draws `count` symbols from a table of `bound` (1..20) single-byte entries,
/// advancing RandSeed once per symbol, and writes them to `fd` in
/// WriteBlockSize blocks (the rest last), in order; from ParallelWriteFrom
/// symbols on, the calling thread and a second one take turns
/// (RunTakingTurns), each drawing a block and writing it while the other
/// draws the next.
/// A failed write throws EInOutError: the blocks before it stay written,
/// RandSeed stands after the failed block, and no thread is left running.
/// Memory use is a few blocks, whatever `count`.
void WriteSymbols(int fd, std::uint64_t count, const char* table, std::uint32_t bound,
                  const BlockWritten& written = {});

/// WriteSymbols in `buffers`, which hold at least
/// WriteBuffers::ForSymbols(count) bytes; allocates nothing but, from
/// ParallelWriteFrom on, the second thread (without which it writes alone).
void WriteSymbols(int fd, std::uint64_t count, const char* table, std::uint32_t bound,
                  const WriteBuffers& buffers, const BlockWritten& written = {});

/// Fills out[0..count) with symbols drawn from a table of single-byte
/// entries, exactly as `count` calls of RandomIndex(bound) followed by a
/// lookup would, and advances `seed` past them. `bound` is 1..20 (the
/// table's size).
void FillSymbols(char* out, std::size_t count, std::uint32_t& seed, const char* table,
                 std::uint32_t bound) noexcept;

} // namespace zufall
