#pragma once

#include "Foundation/FileSystem/CommandLineArgumentParser.h"

#include <functional>
#include <stdexcept>
#include <tuple>

namespace NestrelNS {

/// One occurrence of an option on a command line.
struct Occurrence {
    const std::string& typed; ///< with its value, where that is joined to the flag
    FileSystem::ArgumentIterator& position;
    FileSystem::ArgumentIterator end;

    /// The next argument; throws `missing` when there is none.
    const std::string& take(const std::string& missing = "Failed to extract Value") const
    {
        return FileSystem::CommandLineArgumentParser::extractArgument(position, end, missing);
    }
};

using Condition = std::function<bool()>;

/// What an option does with the settings that it is bound to.
struct OptionAction {
    std::function<void(const Occurrence&)> read;
    /// Appends the values to a command line that ends with the option's flag. Empty for an option without values.
    std::function<void(FileSystem::ArgumentList&)> write;
    /// Whether the option is written back. Empty: never, because another option writes the same settings.
    Condition isSet;
    bool joinedToFlag = false; ///< the value follows the flag within the same argument
};

/// Holds once any of the fields has another value than now, and `also`, if given, holds.
template <class... Fields>
Condition changed(std::tuple<Fields&...> fields, Condition also = {})
{
    return [fields, initial = std::tuple<std::remove_const_t<Fields>...>(fields), also = std::move(also)] {
        return fields != initial && (!also || also());
    };
}

/// Runs an `OptionAction` for the parser. `Base` says how the option is recognised.
// One handler that runs its action's functions, in place of a template for each set of bound fields and another for
// options that append: the fields are captured by the functions, so no option needs a type of its own. Nor is there a
// test of validity, which no option of the table would have: each action refuses what it cannot take as it reads it,
// and the users of the settings check the rest.
template <class Base>
class OptionHandler final : public Base {
public:
    OptionHandler(FileSystem::ArgumentList flags, std::string help, FileSystem::CommandLineArgumentLevel level,
                  OptionAction action)
        : Base(std::move(flags), std::move(help), level), action_(std::move(action))
    {
    }

    void processValues(FileSystem::ArgumentIterator& position, FileSystem::ArgumentIterator end) const override
    {
        const std::string& typed = *position++;
        try {
            action_.read({typed, position, end});
        } catch (const std::exception& error) {
            throw std::runtime_error("Failure to process " + typed + " : " + error.what());
        } catch (...) {
            throw std::runtime_error("Failure to process " + typed + " : Unhandled Exception");
        }
    }

    void generateValues(FileSystem::ArgumentList& out) const override
    {
        out.push_back(this->mainFlag());
        if (action_.write)
            action_.write(out);
    }

    bool isSet() const override { return action_.isSet && action_.isSet(); }

private:
    OptionAction action_;
};

} // namespace NestrelNS
