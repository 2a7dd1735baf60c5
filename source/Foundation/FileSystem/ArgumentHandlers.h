#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace FileSystem {

using ArgumentList = std::vector<std::string>;
using ArgumentIterator = ArgumentList::const_iterator;

/// Which help lists an option: each lists those of its own level and below.
enum class CommandLineArgumentLevel : std::uint8_t { Basic = 1, Standard = 2, Advanced = 201, Internal = 202 };

namespace ArgumentHandlers {

/// One option of a command line.
class ArgumentHandlerAbstract {
public:
    virtual ~ArgumentHandlerAbstract() = default;

    /// Writes the option's help, if the listing of `level` shows it.
    virtual void printHelp(CommandLineArgumentLevel level, std::ostream& out) const = 0;
    virtual bool isMyFlag(const std::string& argument) const = 0;

    /// Takes one occurrence, from the flag at `position` to the last of its values. Throws when they are wrong.
    virtual void processValues(ArgumentIterator& position, ArgumentIterator end) const = 0;
    /// Appends the arguments that would give the option its present value.
    virtual void generateValues(ArgumentList& out) const = 0;
    /// Whether the present value is allowed.
    virtual bool isValid() const { return true; }
    /// Whether a command line needs this option to give the present value.
    virtual bool isSet() const = 0;

    virtual const std::string& mainFlag() const = 0;
};

/// An option that is named by any one of its flags, in any letter case.
class ArgumentHandlerBase : public ArgumentHandlerAbstract {
public:
    /// The first flag is the main one.
    ArgumentHandlerBase(ArgumentList flags, std::string help, CommandLineArgumentLevel level);

    void printHelp(CommandLineArgumentLevel level, std::ostream& out) const override;
    bool isMyFlag(const std::string& argument) const override;
    const std::string& mainFlag() const override { return flags_.front(); }
    const ArgumentList& getFlags() const { return flags_; }

protected:
    /// Whether the flag is an argument by itself when the option is written back.
    virtual bool appendFlagAsArgument() const { return true; }

private:
    ArgumentList flags_;
    std::string help_;
    CommandLineArgumentLevel level_;
};

/// An option whose value follows the flag within the same argument.
class ArgumentPrefixHandlerBase : public ArgumentHandlerBase {
public:
    using ArgumentHandlerBase::ArgumentHandlerBase;

    bool isMyFlag(const std::string& argument) const override;

protected:
    bool appendFlagAsArgument() const override { return false; }
};

} // namespace ArgumentHandlers

} // namespace FileSystem
