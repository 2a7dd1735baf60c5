#include "Foundation/FileSystem/ArgumentHandlers.h"

#include "Foundation/Text/Strings.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace FileSystem::ArgumentHandlers {

ArgumentHandlerBase::ArgumentHandlerBase(ArgumentList flags, std::string help, CommandLineArgumentLevel level)
    : flags_(std::move(flags)), help_(std::move(help)), level_(level)
{
}

void ArgumentHandlerBase::printHelp(CommandLineArgumentLevel level, std::ostream& out) const
{
    if (level_ <= level)
        out << fmt::format("  {}\n      {}\n", fmt::join(flags_, ", "), help_);
}

bool ArgumentHandlerBase::isMyFlag(const std::string& argument) const
{
    return std::ranges::any_of(flags_,
                               [&](const std::string& flag) { return Utilities::equalsIgnoringCase(argument, flag); });
}

bool ArgumentPrefixHandlerBase::isMyFlag(const std::string& argument) const
{
    return std::ranges::any_of(getFlags(), [&](const std::string& flag) {
        return Utilities::equalsIgnoringCase(argument.substr(0, flag.size()), flag);
    });
}

} // namespace FileSystem::ArgumentHandlers
