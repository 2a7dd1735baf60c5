#include "Rovarozez/Commands/CompareFilesCommand.h"

#include "Foundation/FileSystem/File.h"

#include <QFile>
#include <fmt/core.h>

#include <algorithm>
#include <optional>

// "Diference" is spelt so in the logs that users compare.

namespace CommandProcessor {

namespace {

constexpr const char* checkKey = "CheckFilename";
constexpr const char* testKey = "TestFilename";
constexpr qint64 blockSize = 1024;

/// The length of their common start, unless they are equal.
std::optional<qint64> firstDifference(const QByteArray& a, const QByteArray& b)
{
    if (a == b)
        return std::nullopt;
    return std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
}

QByteArray readLine(QFile& file)
{
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Both compare until either file ends.

bool compareBinary(QFile& test, QFile& check, CommandResult& result)
{
    for (qint64 start = 0; !test.atEnd() && !check.atEnd() && !test.error(); start += blockSize)
        if (const auto offset = firstDifference(test.read(blockSize), check.read(blockSize)))
            return result.fail(fmt::format("Diference at position {}", start + *offset));
    return true;
}

bool compareLineByLine(QFile& test, QFile& check, CommandResult& result)
{
    for (qint64 line = 0; !test.atEnd() && !check.atEnd() && !test.error(); ++line)
        if (const auto column = firstDifference(readLine(test), readLine(check)))
            return result.fail(fmt::format("Diference at line {}:{}", line, *column));
    return true;
}

bool open(QFile& file, CommandResult& result)
{
    const std::string name = file.fileName().toStdString();
    return (!name.empty() && file.open(QIODevice::ReadOnly)) || result.fail("Failed to open " + name);
}

bool checkAtEnd(const QFile& file, std::string_view role, CommandResult& result)
{
    return file.atEnd() || result.fail(fmt::format("{} File not at end. Diference at {}", role, file.pos()));
}

} // namespace

bool CompareFilesCommand::execute(CommandResult& result)
{
    const std::string mode = options()["CompareMode"].toString("Binary").toStdString();
    QFile check(QString::fromStdString(fileOption(checkKey, &result)));
    QFile test(QString::fromStdString(fileOption(testKey, &result)));
    // A mode outside the two is a fault of the command file: said, rather than a failure with no reason given.
    if (mode != "Binary" && mode != "LineByLine")
        return result.fail("CompareMode is neither Binary nor LineByLine: " + mode);

    const auto compare = mode == "Binary" ? compareBinary : compareLineByLine;
    return open(test, result) && open(check, result) && compare(test, check, result) &&
           checkAtEnd(test, "Test", result) && checkAtEnd(check, "Check", result);
}

std::vector<std::string> CompareFilesCommand::outputFiles() const
{
    return {fileOption(checkKey)};
}

void CompareFilesCommand::updateReferenceFiles()
{
    FileSystem::File::copyFile(fileOption(testKey), fileOption(checkKey));
}

} // namespace CommandProcessor
