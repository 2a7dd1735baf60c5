#include "Ventrix/Project/ProjectErrorFile.h"

#include "Foundation/Streams/DataIStream.h"
#include "Foundation/Streams/DataOStream.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"

namespace Ventrix {

std::optional<ProjectErrorFile> ProjectErrorFile::read(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    const Utilities::DataIStreamContainer in = file ? Utilities::makeDataIStreamFromKindLine(file) : nullptr;
    std::uint64_t count = 0;
    if (!in || !in->read(count) || !in->canHold(count))
        return std::nullopt;

    ProjectErrorFile content{in->kind(), std::vector<ProjectError>(count)};
    for (ProjectError& error : content.errors) {
        std::int32_t severity = 0;
        if (!(in->read(error.kind) && in->read(error.number) && in->readString(error.message) &&
              in->readString(error.details) && in->read(severity)))
            return std::nullopt;
        error.severity = severity == 0 ? ProjectError::Severity::Warning : ProjectError::Severity::Error;
    }
    return content;
}

void ProjectErrorFile::write(const std::string& path) const
{
    FileSystem::OutputFile file(path);
    if (!file)
        return;
    if (const Utilities::DataOStreamContainer out = Utilities::makeDataOStreamWithKindLine(format, file)) {
        out->write(std::uint64_t{errors.size()});
        for (const ProjectError& error : errors) {
            out->write(error.kind);
            out->write(error.number);
            out->writeString(error.message);
            out->writeString(error.details);
            out->write(static_cast<std::int32_t>(error.severity));
        }
    }
    file.commit();
}

} // namespace Ventrix
