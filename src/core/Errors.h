// The error kinds of the generation core. Their texts are part of the API:
// the window shows them verbatim in its error report, ptngen prints them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zufall {

/// Base of every error the core throws; what() is the user-visible text.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A failed file operation. Carries the host's error code (errno on POSIX);
/// the text follows the file-error table:
///   FileNotFound  -> "File not found"
///   PathNotFound  -> "Invalid filename"
///   TooManyOpen   -> "Too many open files"
///   AccessDenied  -> "File access denied"
///   Other         -> "I/O error %d" with the host's code.
class EInOutError : public Exception {
public:
    enum class Kind { FileNotFound, PathNotFound, TooManyOpen, AccessDenied, Other };

    /// `reason` replaces the host's description of `errorCode` in
    /// HostReason() where the code alone would mislead; what() is the
    /// table's text either way.
    EInOutError(Kind kind, int errorCode, std::string reason = {});

    /// The host error code (errno) the failure was reported with.
    int ErrorCode() const noexcept { return m_errorCode; }
    Kind GetKind() const noexcept { return m_kind; }

    /// The host's own words for the failure, e.g. "No space left on
    /// device" for ENOSPC (strerror, in English whatever the locale).
    std::string HostReason() const;

    /// The table's text for a kind and code, e.g. "I/O error 28".
    static std::string MessageFor(Kind kind, int errorCode);

private:
    Kind m_kind;
    int m_errorCode;
    std::string m_reason;
};

/// "<file>: <table text> (<host reason>)", e.g.
/// "/dev/full: I/O error 28 (No space left on device)": a file error as a
/// command line tool reports it, naming the file and the host's reason.
std::string DescribeFileError(std::string_view file, const EInOutError& error);

/// Memory for a generation could not be had: "Out of memory". Thrown
/// before the target is touched.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

/// A text that is no integer: "'%s' is not a valid integer value",
/// with the text exactly as given.
class EConvertError : public Exception {
public:
    explicit EConvertError(const std::string& text);
};

/// An index outside a list: "List index out of bounds (%d)".
class EStringListError : public Exception {
public:
    explicit EStringListError(long long index);
};

} // namespace zufall
