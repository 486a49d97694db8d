#include "application/Windows1252Validator.h"

#include "core/Windows1252.h"

namespace zufall::window {

QValidator::State Windows1252Validator::validate(QString& input, int& /*pos*/) const
{
    // toUcs4 turns a lone surrogate (half a character cut by a length
    // limit) into U+FFFD, which the code page cannot hold either.
    for (const char32_t codePoint : input.toUcs4()) {
        if (!ToWindows1252(codePoint))
            return Invalid;
    }
    return Acceptable;
}

} // namespace zufall::window
