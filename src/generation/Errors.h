// The error kinds of the generation core. Their texts are part of the API:
// the window shows them verbatim in its error report, ptngen prints them.
#pragma once

#include <stdexcept>
#include <string>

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

    EInOutError(Kind kind, int errorCode);

    /// The host error code (errno) the failure was reported with.
    int ErrorCode() const noexcept { return m_errorCode; }
    Kind GetKind() const noexcept { return m_kind; }

    /// The table's text for a kind and code, e.g. "I/O error 28".
    static std::string MessageFor(Kind kind, int errorCode);

private:
    Kind m_kind;
    int m_errorCode;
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
