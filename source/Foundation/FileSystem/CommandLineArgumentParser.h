#pragma once

#include "Foundation/FileSystem/ArgumentHandlers.h"

#include <memory>
#include <optional>

namespace FileSystem {

/// Hands each argument of a command line to the option that claims it. A program derives its own parser and adds its
/// options. "-help" (or "-h", "-?", "--help") lists the common ones and "-helpAll" every one.
class CommandLineArgumentParser {
public:
    /// Help goes to `out`, which may be null. The options up to `commonLevel` are the common ones.
    explicit CommandLineArgumentParser(std::ostream* out,
                                       CommandLineArgumentLevel commonLevel = CommandLineArgumentLevel::Standard)
        : out_(out), commonLevel_(commonLevel)
    {
    }
    virtual ~CommandLineArgumentParser() = default;

    /// Takes the arguments after the program's name. Throws std::runtime_error for one that no option claims (a
    /// mistyped option must not be passed over) and for an option that ends up invalid.
    void process(ArgumentIterator position, ArgumentIterator end);
    void process(const ArgumentList& arguments) { process(arguments.begin(), arguments.end()); }

    /// The code with which the program should end at once, as it should after its help.
    std::optional<int> exitProgramRequested() const { return exitCode_; }

    void printHelp(CommandLineArgumentLevel level, std::ostream& out) const;
    /// The command line that gives the options their present values.
    ArgumentList generate() const;

    static ArgumentList createFlagsList(std::string mainFlag, ArgumentList aliases = {});
    /// Takes the next argument; throws std::runtime_error with `message` when there is none.
    static const std::string& extractArgument(ArgumentIterator& position, ArgumentIterator end,
                                              const std::string& message);

protected:
    void addHandler(std::unique_ptr<ArgumentHandlers::ArgumentHandlerAbstract> handler);
    /// The option that other programs pass, not users: "-helpAll" lists it, "-help" does not.
    void hideFromCommonHelp(const std::string& mainFlag) { hidden_.push_back(mainFlag); }

private:
    const ArgumentHandlers::ArgumentHandlerAbstract* findHandler(const std::string& argument) const;

    std::ostream* out_;
    CommandLineArgumentLevel commonLevel_;
    std::vector<std::unique_ptr<ArgumentHandlers::ArgumentHandlerAbstract>> handlers_;
    std::optional<int> exitCode_;
    std::vector<std::string> hidden_;
};

} // namespace FileSystem
