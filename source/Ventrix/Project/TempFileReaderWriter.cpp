#include "Ventrix/Project/TempFileReaderWriter.h"

#include "Foundation/Text/Encoding.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"

#include <iomanip>

namespace Ventrix {

template <class Self, class Visit>
bool TempFileReaderWriter::forEachRecord(Self& self, Visit visit)
{
    return visit("StoreDirectory", self.location_.directory) && visit("Toplevel", self.location_.topLevelDirectory) &&
           visit("VersionFolder", self.location_.versionFolder) && visit("ModelName", self.location_.modelName) &&
           visit("CheckPointDirectoryName", self.checkPointDirectory_) &&
           visit("CheckPointStoreName", self.checkPointStoreName_);
}

void TempFileReaderWriter::setProjectStore(const ProjectData::ProjectStore& store)
{
    location_ = {.directory = store.getStoreDirectoryName(),
                 .modelName = store.getName(),
                 .topLevelDirectory = store.getTopLevelDirectoryName(),
                 .versionFolder = store.getVersionFolderName()};
}

bool TempFileReaderWriter::readSolverInput(const std::string& path)
{
    FileSystem::InputFile file(path);
    return readSolverInput(file);
}

bool TempFileReaderWriter::readSolverInput(std::istream& in)
{
    *this = {};
    // The values are taken by position; the keys are for people.
    return forEachRecord(*this, [&](std::string_view, std::string& value) {
        std::string key;
        std::getline(in >> std::ws, key, ' ');
        while (in.peek() == ' ')
            in.get();
        return in.peek() == '"' && in >> std::quoted(value) && !in.eof();
    });
}

bool TempFileReaderWriter::write(const std::string& path, bool encrypt) const
{
    FileSystem::OutputFile file(path, FileSystem::OutputFile::zippedIf(encrypt));
    return write(file) && file.tryCommit();
}

bool TempFileReaderWriter::write(std::ostream& out) const
{
    return forEachRecord(*this, [&](std::string_view key, const std::string& value) {
        return !(out << key << ' ' << std::quoted(value) << '\n').fail();
    });
}

std::string decodeCommandLineArgument(const std::string& argument)
{
    using namespace Utilities::EncodingHelpers;
    constexpr std::string_view prefix = "?UTF7?";
    return argument.starts_with(prefix) ? wideToUtf8(utf7ToWide(argument.substr(prefix.size()))) : argument;
}

} // namespace Ventrix
