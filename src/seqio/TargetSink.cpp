#include "seqio/TargetSink.h"

#include <string_view>

namespace zufall::seqio {

namespace {

bool EndsWith(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool IsCompressedName(const std::string& name)
{
    return EndsWith(name, ".gz") || EndsWith(name, ".bgz");
}

TargetSink::TargetSink(const std::string& name, int fd, unsigned threads) : m_plain(fd)
{
    if (IsCompressedName(name))
        m_packed.emplace(fd, threads);
}

void TargetSink::Close()
{
    if (m_packed)
        m_packed->Close();
}

} // namespace zufall::seqio
