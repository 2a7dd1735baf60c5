#include "SolveJob/Launch/ProcessDefinition.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"

#include <QFileInfo>
#include <QProcess>

namespace Utilities::ProcessHelpers {
namespace {

std::string quotedIfAnyOf(const std::string& word, const char* characters)
{
    const bool needsQuotes =
        word.find_first_of(characters) != word.npos && !word.starts_with('"') && !word.ends_with('"');
    return needsQuotes ? '"' + word + '"' : word;
}

} // namespace

void ProcessEnvironment::prependToVariable(const std::string& name, const std::string& folder)
{
    std::string& path = variables.try_emplace(name, FileSystem::getEnvironmentVariable(name)).first->second;
    path = path.empty() ? folder : folder + ':' + path;
}

void ProcessDefinition::applyTo(QProcess& process) const
{
    process.setProgram(QString::fromStdString(program));
    process.setWorkingDirectory(QString::fromStdString(FileSystem::toNativePath(workingDirectory)));
    QStringList words;
    for (const std::string& argument : arguments)
        words << QString::fromStdString(argument);
    process.setArguments(words);

    if (environment.inheritSystemEnvironment && environment.variables.empty())
        return;
    auto variables =
        environment.inheritSystemEnvironment ? QProcessEnvironment::systemEnvironment() : QProcessEnvironment();
    for (const auto& [name, value] : environment.variables)
        variables.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(variables);
}

std::string ProcessDefinition::commandLine() const
{
    std::string line = quotedIfAnyOf(program, " %");
    for (const std::string& argument : arguments)
        line += ' ' + quotedIfAnyOf(argument, " &|,;()");
    return line;
}

bool ProcessDefinition::executableFound() const
{
    return isExecutable(FileSystem::Path::makePathAbsolute(program, workingDirectory));
}

bool isExecutable(const std::string& path)
{
    const QFileInfo file(QString::fromStdString(FileSystem::toNativePath(path)));
    return file.isFile() && file.isExecutable();
}

} // namespace Utilities::ProcessHelpers
