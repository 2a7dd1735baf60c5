#include "EntityModel/HiddenContext.h"

#include <vector>

namespace EntityModel::HiddenContext {

namespace {

/// The contexts set, the current one last.
std::vector<std::string>& overrides()
{
    static std::vector<std::string> contexts;
    return contexts;
}

} // namespace

const std::string& overriddenFlag()
{
    static const std::string none;
    return overrides().empty() ? none : overrides().back();
}

void overrideHiddenContext(std::string context)
{
    overrides().push_back(std::move(context));
}

void restoreHiddenContext()
{
    if (!overrides().empty())
        overrides().pop_back();
}

} // namespace EntityModel::HiddenContext
