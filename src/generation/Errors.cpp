/*
 * Builds the user-visible text of each error in its constructor, so what() is complete as soon as
 * the object exists.
 */
#include "Errors.h"

namespace zufall {

EInOutError::EInOutError(Kind kind, int errorCode)
    : Exception(MessageFor(kind, errorCode)), m_kind(kind), m_errorCode(errorCode)
{
}

// Static because it runs for the base class, before m_kind and m_errorCode are set. Only the text
// for Other shows the code.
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
