/*
 * Checks how host errors turn into EInOutError and how OutputFile handles a file from opening to
 * release. Opening takes a lock and empties the target, WriteAll appends through the descriptor,
 * and Close() or the destructor lets go of the file. The tests judge this by the bytes left on
 * disk, the descriptor numbers the system hands out and the error texts, some of which contain
 * Linux errno values.
 */
#include "core/Errors.h"
#include "core/OutputFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace zufall;
using Kind = EInOutError::Kind;

TEST(OutputFile, HostErrorsTranslateToTheFileErrorTable)
{
    struct Case {
        int err;
        FileStep step;
        const char* message;
        Kind kind;
    };
    // ENOENT depends on the step: creating would make a missing file, so a folder must be missing,
    // whereas Reopen and Write report the file itself. Codes without a text of their own become
    // I/O error plus the number.
    const Case cases[] = {
        {ENOENT, FileStep::Create, "Invalid filename", Kind::PathNotFound},
        {ENOENT, FileStep::Reopen, "File not found", Kind::FileNotFound},
        {ENOENT, FileStep::Write, "File not found", Kind::FileNotFound},
        {ENOTDIR, FileStep::Create, "Invalid filename", Kind::PathNotFound},
        {ENOTDIR, FileStep::Reopen, "Invalid filename", Kind::PathNotFound},
        {EACCES, FileStep::Create, "File access denied", Kind::AccessDenied},
        {EPERM, FileStep::Reopen, "File access denied", Kind::AccessDenied},
        {EISDIR, FileStep::Create, "File access denied", Kind::AccessDenied},
        {EROFS, FileStep::Create, "File access denied", Kind::AccessDenied},
        {ETXTBSY, FileStep::Reopen, "File access denied", Kind::AccessDenied},
        {EMFILE, FileStep::Create, "Too many open files", Kind::TooManyOpen},
        {ENFILE, FileStep::Reopen, "Too many open files", Kind::TooManyOpen},
        {ENOSPC, FileStep::Write, "I/O error 28", Kind::Other},
        {EFBIG, FileStep::Write, "I/O error 27", Kind::Other},
        {ENAMETOOLONG, FileStep::Create, "I/O error 36", Kind::Other},
        {ELOOP, FileStep::Create, "I/O error 40", Kind::Other},
        {EIO, FileStep::Write, "I/O error 5", Kind::Other},
        {EPIPE, FileStep::Write, "I/O error 32", Kind::Other},
    };
    for (const auto& c : cases) {
        try {
            ThrowFileError(c.err, c.step);
            // Reached if no exception came; the failure is not fatal, so the remaining rows still
            // run.
            ADD_FAILURE() << c.err << " threw nothing";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.err;
            EXPECT_EQ(e.GetKind(), c.kind) << c.err;
            EXPECT_EQ(e.ErrorCode(), c.err);
        }
    }
}

TEST(OutputFile, ReplacesAnExistingFileAndAppendsFromItsStart)
{
    test::ScratchDir dir;
    const auto path = dir / "kette.ptn";
    test::WriteFile(path, "old content that must go");
    OutputFile file(path);
    EXPECT_FALSE(file.IsCharacterDevice());
    // Three bytes replace a longer text, so any leftover would show after them.
    WriteAll(file.Descriptor(), "new", 3);
    file.Close();
    EXPECT_EQ(test::ReadFile(path), "new");
}

TEST(OutputFile, ReleasesTheDescriptorOnEveryPath)
{
    test::ScratchDir dir;
    // dup returns the lowest free number. Closing it at once and asking again later gives the same
    // number if nothing was left open in between.
    const int probe = ::dup(0);
    ::close(probe);
    {
        OutputFile file(dir / "a.ptn"); // left without Close(), as after an error
    }
    // An object whose constructor throws gets no destructor call, so the constructor has to leave
    // no descriptor behind.
    EXPECT_THROW(OutputFile(dir / "missing/a.ptn"), EInOutError);
    const int next = ::dup(0);
    ::close(next);
    EXPECT_EQ(next, probe) << "no descriptor is left open";
}

// The lock belongs to the open file, not the process: a second writer is
// refused even from the same program, before it empties anything, and the
// first writes on. Once the first is closed, the file is free again.
TEST(OutputFile, SecondWriterIsRefusedWhileTheFirstHoldsTheFile)
{
    test::ScratchDir dir;
    const auto path = dir / "kette.ptn";
    OutputFile first(path);
    WriteAll(first.Descriptor(), "first", 5);
    try {
        OutputFile second(path);
        ADD_FAILURE() << "the second writer was let in";
    } catch (const EInOutError& e) {
        // 11 is EAGAIN on Linux: the second open gives up instead of waiting for the lock.
        EXPECT_STREQ(e.what(), "I/O error 11");
        EXPECT_EQ(e.HostReason(), "locked by another writer");
    }
    // Had the second writer truncated the file, the word first would be missing from the result
    // below.
    WriteAll(first.Descriptor(), " run", 4);
    first.Close();
    EXPECT_EQ(test::ReadFile(path), "first run");
    // Opening again needs the released lock and empties the file, even though nothing is written.
    OutputFile again(path);
    again.Close();
    EXPECT_EQ(test::ReadFile(path), "");
}
