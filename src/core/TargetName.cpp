#include "core/TargetName.h"

namespace zufall {

std::string EnsurePtnExtension(const std::string& name)
{
    // Nothing chosen is nothing to name: ".ptn" alone would be a hidden file
    // the user never asked for.
    if (name.empty())
        return name;
    const std::string_view suffix(PtnSuffix);
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name;
    return name + PtnSuffix;
}

} // namespace zufall
