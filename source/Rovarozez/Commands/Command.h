#pragma once

#include "Rovarozez/CommandResult.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace CommandProcessor {

/// Empty for a value that is no text.
inline std::string textOf(const QJsonValue& value)
{
    return value.toString().toStdString();
}

/// The elements of an array, or else the value alone.
inline QJsonArray elementsOf(const QJsonValue& value)
{
    return value.isArray() ? value.toArray() : QJsonArray{value};
}

/// One entry of a command file. It is made from the prototype of its name, and executed once.
class Command {
public:
    Command(std::string name, QJsonObject options) : name_(std::move(name)), options_(std::move(options)) {}
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    /// As command files and the log have it.
    const std::string& registeredName() const { return name_; }
    /// For the performance record.
    virtual std::string name() const { return name_; }
    /// Another of the same class.
    virtual std::unique_ptr<Command> create(const QJsonObject& options) const = 0;
    /// The runner sets the result's status from the answer, and takes an exception as a failure.
    virtual bool execute(CommandResult& result) = 0;
    /// The files that it writes.
    virtual std::vector<std::string> outputFiles() const { return {}; }
    /// A command that compares makes what it tests the new reference.
    virtual void updateReferenceFiles() {}

    // An option that is absent has its default. One of another type is false, 0 or empty.
    const QJsonObject& options() const { return options_; }
    bool boolOption(const char* key, bool absent = false) const;
    int intOption(const char* key, int absent = 0) const;
    std::string textOption(const char* key) const { return textOf(options_[key]); }
    /// An absolute path, or empty. A relative one is taken from the current folder if it exists there, and else from
    /// the command file's. An http or ftp address is downloaded to that folder first.
    std::string fileOption(const char* key, CommandResult* result = nullptr) const;

    /// Without its folder when testing, so that logs can be compared.
    std::string displayPath(const std::string& path) const;

    Command* previousCommand = nullptr; ///< in the run, which may be in an earlier file
    std::string commandFileFolder;
    std::string commandFile; ///< the file that holds this command

    /// Whether `path` names the command file itself, by whatever spelling or link: a command writes nothing there.
    bool isOwnCommandFile(const std::string& path) const;
    /// Why the file of the option `key` is not written when it is the command file itself.
    std::string ownCommandFileError(const std::string& path, const char* key) const;
    /// Fails `result` when the file of the option `key` is the command file itself; the file is then left untouched.
    /// Every command that writes a file asks this first, though no command's own steps say so: a command file written
    /// over would lose the commands that follow, in this run and in the next.
    bool writesOverCommandFile(const std::string& path, const char* key, CommandResult& result) const;
    bool testing = false;

private:
    /// When it fails, a path that leads to no file.
    std::string downloadFile(const std::string& address, CommandResult& result) const;

    std::string name_;
    QJsonObject options_;
};

/// Gives the class `T` its `create`.
template <class T, class Base>
class Creatable : public Base {
public:
    using Base::Base;
    std::unique_ptr<Command> create(const QJsonObject& options) const override { return std::make_unique<T>(options); }
};

} // namespace CommandProcessor
