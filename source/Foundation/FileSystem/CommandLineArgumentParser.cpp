#include "Foundation/FileSystem/CommandLineArgumentParser.h"

#include "Foundation/Text/Strings.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <stdexcept>

namespace FileSystem {

using ArgumentHandlers::ArgumentHandlerAbstract;

namespace {

std::optional<CommandLineArgumentLevel> helpRequestedBy(const std::string& argument,
                                                        CommandLineArgumentLevel commonLevel)
{
    const std::string flag = Utilities::toLower(argument);
    if (flag == "-help" || flag == "--help" || flag == "-h" || flag == "-?")
        return commonLevel;
    if (flag == "-helpall")
        return CommandLineArgumentLevel::Internal;
    return std::nullopt;
}

} // namespace

void CommandLineArgumentParser::process(ArgumentIterator position, ArgumentIterator end)
{
    // The switch just before, which took nothing after its flag: a word after it is most often meant as its value.
    const ArgumentHandlerAbstract* lastSwitch = nullptr;
    while (position != end) {
        if (const ArgumentHandlerAbstract* handler = findHandler(*position)) {
            const ArgumentIterator flag = position;
            handler->processValues(position, end);
            lastSwitch = position == std::next(flag) ? handler : nullptr;
            continue;
        }
        const std::optional<CommandLineArgumentLevel> level = helpRequestedBy(*position, commonLevel_);
        if (!level && lastSwitch && !position->starts_with('-'))
            throw std::runtime_error("Unknown argument " + *position + ": " + lastSwitch->mainFlag() +
                                     " takes no value");
        if (!level)
            throw std::runtime_error("Unknown argument " + *position);
        if (out_)
            printHelp(*level, *out_);
        exitCode_ = 0;
        return;
    }
    for (const auto& handler : handlers_)
        if (!handler->isValid())
            throw std::runtime_error("Invalid value for " + handler->mainFlag());
}

void CommandLineArgumentParser::printHelp(CommandLineArgumentLevel level, std::ostream& out) const
{
    out << "Options:\n";
    for (const auto& handler : handlers_)
        if (level == CommandLineArgumentLevel::Internal ||
            std::find(hidden_.begin(), hidden_.end(), handler->mainFlag()) == hidden_.end())
            handler->printHelp(level, out);
    out << "  -help, -helpAll\n      List the common options, or all of them\n";
}

ArgumentList CommandLineArgumentParser::generate() const
{
    ArgumentList arguments;
    for (const auto& handler : handlers_)
        if (handler->isSet())
            handler->generateValues(arguments);
    return arguments;
}

ArgumentList CommandLineArgumentParser::createFlagsList(std::string mainFlag, ArgumentList aliases)
{
    aliases.insert(aliases.begin(), std::move(mainFlag));
    return aliases;
}

const std::string& CommandLineArgumentParser::extractArgument(ArgumentIterator& position, ArgumentIterator end,
                                                              const std::string& message)
{
    if (position == end)
        throw std::runtime_error(message);
    return *position++;
}

void CommandLineArgumentParser::addHandler(std::unique_ptr<ArgumentHandlerAbstract> handler)
{
    handlers_.push_back(std::move(handler));
}

const ArgumentHandlerAbstract* CommandLineArgumentParser::findHandler(const std::string& argument) const
{
    for (const auto& handler : handlers_)
        if (handler->isMyFlag(argument))
            return handler.get();
    return nullptr;
}

} // namespace FileSystem
