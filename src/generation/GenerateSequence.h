// Writing a protein chain file: the bytes of N symbols drawn uniformly at
// random from a symbol list, concatenated in draw order, with no header,
// separator or line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
/// failed create, reopen, write or close (the file keeps the blocks written
/// before the failure). The file is released on every path. A character
/// device as target gets each symbol written at once; other files get
/// WriteBlockSize blocks. Memory use does not depend on the length.
Outcome GenerateSequence(const std::string& target, std::string_view lengthText,
                         const SymbolList& symbols, const SeedSource& seed = {});

/// The same generation onto an open descriptor (standard output, a pipe),
/// which has no name to check and stays open: sets RandSeed as above,
/// converts `lengthText`, then writes the symbols in blocks. Throws as
/// GenerateSequence does.
void GenerateSequenceTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                        const SeedSource& seed = {});

/// How WriteSequence hands bytes to the descriptor.
enum class WriteMode {
    Blocks,         ///< WriteBlockSize blocks, the rest at the end
    EachSymbolAtOnce ///< one write per symbol (terminals and other devices)
};

/// Draws `length` symbols (nothing for 0 or less) from `entries`, advancing
/// RandSeed once per symbol, and writes their bytes to `fd`, which stays
/// open. An empty `entries` with a length of 1 or more throws
/// EStringListError "List index out of bounds (0)" before anything is drawn.
/// A failed write throws EInOutError; bytes written before it stay written.
void WriteSequence(int fd, std::int32_t length, const std::vector<std::string>& entries,
                   WriteMode mode);

/// From this many symbols on, WriteSymbols draws the next blocks on a second
/// thread while it writes. Below it the thread costs more than the overlap
/// saves: it often starts on the creator's processor, and the scheduler
/// takes some milliseconds to move it (measured: a wash at 32 MiB, a tenth
/// faster at 128 MiB, a quarter at 1 GB; slower below).
inline constexpr std::uint64_t ParallelWriteFrom = 128 * WriteBlockSize; // 32 MiB

/// Called on the calling thread after each block that WriteSymbols wrote,
/// with the block's size in bytes.
using BlockWritten = std::function<void(std::size_t bytes)>;

/// Draws `count` symbols from a table of `bound` (1..20) single-byte entries,
/// advancing RandSeed once per symbol, and writes them to `fd` in
/// WriteBlockSize blocks (the rest last), in order, from the calling thread;
/// from ParallelWriteFrom symbols on, a second thread draws the next blocks
/// meanwhile.
/// A failed write throws EInOutError: the blocks before it stay written,
/// RandSeed stands after the failed block, and no thread is left running.
/// Memory use is a few blocks, whatever `count`.
void WriteSymbols(int fd, std::uint64_t count, const char* table, std::uint32_t bound,
                  const BlockWritten& written = {});

/// Fills out[0..count) with symbols drawn from a table of single-byte
/// entries, exactly as `count` calls of RandomIndex(bound) followed by a
/// lookup would, and advances `seed` past them. `bound` is 1..20 (the
/// table's size).
void FillSymbols(char* out, std::size_t count, std::uint32_t& seed, const char* table,
                 std::uint32_t bound) noexcept;

} // namespace zufall
