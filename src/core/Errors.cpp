/*
 * Builds the user-visible texts of the core's exceptions and the longer one-line report for a
 * failed file operation. The constructors compose what() up front from their arguments.
 * EInOutError also keeps its code and reason, so the host's description is looked up only when
 * HostReason() is called, which DescribeFileError does to join both texts behind the file name.
 */
#include "core/Errors.h"

#include <clocale>
#include <cstring>
#include <locale.h>

namespace zufall {

EInOutError::EInOutError(Kind kind, int errorCode, std::string reason)
    : Exception(MessageFor(kind, errorCode)), m_kind(kind), m_errorCode(errorCode), m_reason(std::move(reason))
{
}

std::string EInOutError::HostReason() const
{
    if (!m_reason.empty())
        return m_reason;
    // strerror_r, unlike strerror, is safe beside other threads; the C
    // locale's texts are English whatever the user's locale says.
    char buffer[256];
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string text;
    if (c != locale_t{}) {
        // Copied into text before freelocale, because the returned pointer need not outlive the
        // locale.
        text = ::strerror_l(m_errorCode, c);
        ::freelocale(c);
    } else {
        // Reached when newlocale fails. This needs the GNU strerror_r, which returns the text and
        // may leave buffer unused.
        text = ::strerror_r(m_errorCode, buffer, sizeof buffer);
    }
    return text;
}

std::string DescribeFileError(std::string_view file, const EInOutError& error)
{
    return std::string(file) + ": " + error.what() + " (" + error.HostReason() + ")";
}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

std::string EInOutError::MessageFor(Kind kind, int errorCode)
{
    switch (kind) {
    case Kind::FileNotFound:
        return "File not found";
    case Kind::PathNotFound:
        return "Invalid filename";
    case Kind::TooManyOpen:
        return "Too many open files";
    case Kind::AccessDenied:
        return "File access denied";
    // Leaves the switch for the numbered text, as does a value outside the enum.
    case Kind::Other:
        break;
    }
    return "I/O error " + std::to_string(errorCode);
}

EConvertError::EConvertError(const std::string& text)
    : Exception("'" + text + "' is not a valid integer value")
{
}

EStringListError::EStringListError(long long index)
    : Exception("List index out of bounds (" + std::to_string(index) + ")")
{
}

} // namespace zufall
