#include "GenerateSequence.h"

#include "Errors.h"
#include "ParseLength.h"
#include "Random.h"
#include "SymbolList.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace zufall {

namespace {

using Kind = EInOutError::Kind;

// Which step failed decides what a missing file means: while creating, a
// missing entry can only be a folder on the path; after the file was
// created, it is the file itself that has gone.
enum class Step { Create, Reopen, Write };

[[noreturn]] void ThrowFileError(int err, Step step)
{
    Kind kind = Kind::Other;
    switch (err) {
    case ENOENT:
        kind = step == Step::Create ? Kind::PathNotFound : Kind::FileNotFound;
        break;
    case ENOTDIR:
        kind = Kind::PathNotFound;
        break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        kind = Kind::AccessDenied;
        break;
    case EMFILE:
    case ENFILE:
        kind = Kind::TooManyOpen;
        break;
    default:
        break;
    }
    throw EInOutError(kind, err);
}

// Owns a descriptor; the destructor releases it on error paths without
// reporting, Close() releases it and reports.
class FileHandle {
public:
    explicit FileHandle(int fd) noexcept : m_fd(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const noexcept { return m_fd; }
    void Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        // Don't retry close on EINTR: the descriptor is gone either way.
        if (::close(fd) != 0 && errno != EINTR)
            ThrowFileError(errno, Step::Write);
    }

private:
    int m_fd;
};

int OpenOrThrow(const std::string& name, int flags, Step step)
{
    int fd;
    do
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        ThrowFileError(errno, step);
    return fd;
}

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(errno, Step::Write);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

bool AllSingleBytes(const std::vector<std::string>& entries)
{
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& e) { return e.size() == 1; });
}

} // namespace

void WriteSequence(int fd, std::int32_t length, const std::vector<std::string>& entries,
                   WriteMode mode)
{
    if (length <= 0)
        return;
    const auto bound = static_cast<std::uint32_t>(entries.size());
    if (bound == 0) {
        // The first draw happens, then there is no entry to take.
        RandomIndex(bound);
        throw EStringListError(0);
    }
    auto remaining = static_cast<std::size_t>(length);

    if (mode == WriteMode::EachSymbolAtOnce) {
        for (; remaining > 0; --remaining) {
            const std::string& entry = entries[RandomIndex(bound)];
            WriteAll(fd, entry.data(), entry.size());
        }
        return;
    }

    const auto buffer = std::make_unique<char[]>(WriteBlockSize);
    if (AllSingleBytes(entries)) {
        char table[SymbolList::Capacity];
        for (std::uint32_t i = 0; i < bound; ++i)
            table[i] = entries[i][0];
        while (remaining > 0) {
            const std::size_t chunk = std::min(remaining, WriteBlockSize);
            FillSymbols(buffer.get(), chunk, RandSeed, table, bound);
            WriteAll(fd, buffer.get(), chunk);
            remaining -= chunk;
        }
        return;
    }

    // Entries of other lengths: a symbol may straddle two blocks.
    std::size_t used = 0;
    for (; remaining > 0; --remaining) {
        const std::string& entry = entries[RandomIndex(bound)];
        for (const char c : entry) {
            buffer[used++] = c;
            if (used == WriteBlockSize) {
                WriteAll(fd, buffer.get(), used);
                used = 0;
            }
        }
    }
    WriteAll(fd, buffer.get(), used);
}

namespace {

void StartSeed(const SeedSource& seed)
{
    if (seed)
        RandSeed = seed();
    else
        SeedRandom();
}

// Everything that can be found wrong without the disk is checked before the
// target is touched, so a typo never costs an existing file.
std::int32_t CheckedLength(std::string_view lengthText, const SymbolList& symbols)
{
    const std::int32_t length = ParseLength(lengthText);
    if (length >= 1 && symbols.Count() == 0)
        throw EStringListError(0);
    return length;
}

} // namespace

void GenerateSequenceTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                        const SeedSource& seed)
{
    StartSeed(seed);
    WriteSequence(fd, CheckedLength(lengthText, symbols), symbols.Entries(), WriteMode::Blocks);
}

Outcome GenerateSequence(const std::string& target, std::string_view lengthText,
                         const SymbolList& symbols, const SeedSource& seed)
{
    StartSeed(seed);
    if (target.empty() || target == PlaceholderTarget)
        return Outcome::NoTarget;

    const std::int32_t length = CheckedLength(lengthText, symbols);
    // A name with a NUL would silently name a different, shorter path.
    if (target.find('\0') != std::string::npos)
        throw EInOutError(EInOutError::Kind::Other, EINVAL);
    const std::vector<std::string> entries = symbols.Entries();

    FileHandle(OpenOrThrow(target, O_WRONLY | O_CREAT | O_TRUNC, Step::Create)).Close();

    FileHandle file(OpenOrThrow(target, O_RDWR, Step::Reopen));
    if (::lseek(file.Get(), 0, SEEK_END) < 0 && errno != ESPIPE)
        ThrowFileError(errno, Step::Write);
    struct stat info {};
    const bool device = ::fstat(file.Get(), &info) == 0 && S_ISCHR(info.st_mode);

    WriteSequence(file.Get(), length, entries, device ? WriteMode::EachSymbolAtOnce : WriteMode::Blocks);
    file.Close();
    return Outcome::Completed;
}

} // namespace zufall
