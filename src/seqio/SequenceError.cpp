#include "seqio/SequenceError.h"

namespace zufall::seqio {

SequenceError::SequenceError(const std::string& file, std::uint64_t line, const std::string& reason)
    : Exception(file + ":" + std::to_string(line) + ": " + reason), m_file(file), m_line(line), m_reason(reason)
{
}

SequenceError::SequenceError(const std::string& file, const std::string& reason)
    : Exception(file + ": " + reason), m_file(file), m_reason(reason)
{
}

std::string QuotedName(std::string_view name)
{
    constexpr std::size_t Shown = 60;
    std::string quoted = "'";
    quoted.append(name.substr(0, Shown));
    if (name.size() > Shown)
        quoted += "...";
    quoted += '\'';
    return quoted;
}

} // namespace zufall::seqio
