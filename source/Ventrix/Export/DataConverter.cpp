#include "Ventrix/Export/DataConverter.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Export/FVPDataConverter.h"
#include "Ventrix/Export/VTKDataConverter.h"
#include "Ventrix/Export/VTMDataConverter.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/core.h>

namespace Ventrix {
namespace {

constexpr std::string_view blockHeader = "  External Format Data";

} // namespace

std::string DataConverter::outputPath(const ModelContext& model, int step, std::string_view suffix) const
{
    if (outputBase.empty())
        return model.GetStore().getIndexedFileName(step, suffix);
    return step == finalResult ? fmt::format("{}.{}", outputBase, suffix)
                               : fmt::format("{}_{}.{}", outputBase, step, suffix);
}

void DataConverter::writeFile(const std::string& path, const std::function<void(std::ostream&)>& write)
{
    writeOrThrow(path, nullptr, write);
}

void DataConverter::writeOrThrow(const std::string& path, const char* error,
                                 const std::function<void(std::ostream&)>& write)
{
    FileSystem::OutputFile file(path);
    const bool opened = static_cast<bool>(file);
    if (opened)
        write(file);
    if (file.tryCommit())
        return;
    // A file that cannot be written ends the export with its reason, where passing over it would end the run as a
    // success with a result missing; and what stood there before is taken away, as the file of an earlier solve would
    // pass for this one's.
    FileSystem::File::remove(path);
    throw std::runtime_error(error && !opened ? std::string(error)
                                              : "The export file " + path + " could not be written.\n");
}

std::string DataConverter::outputFolder(const ModelContext& model) const
{
    return outputBase.empty() ? model.GetStore().getStoreDirectoryName()
                              : FileSystem::Path::stripLastToken(FileSystem::toNativePath(outputBase));
}

void DataConverter::makeEmptyFolder(const std::string& folder, std::string_view format)
{
    if (FileSystem::Directory::exists(folder) && !FileSystem::Directory::remove(folder, true))
        throw std::runtime_error(fmt::format("Failed to remove old {} data!\n", format));
    if (!FileSystem::Directory::create(folder))
        throw std::runtime_error(fmt::format("Failed to create directory for {} data!\n", format));
}

std::unique_ptr<DataConverter> createDataConverter(std::string_view name)
{
    if (name == "VTK")
        return std::make_unique<VTKDataConverter>();
    if (name == "VTM")
        return std::make_unique<VTMDataConverter>();
    if (name == "FVP")
        return std::make_unique<FVPDataConverter>();
    return nullptr;
}

DataConverter* DataConverterList::add(std::string_view name)
{
    auto converter = createDataConverter(name);
    return converter ? converters_.emplace_back(std::move(converter)).get() : nullptr;
}

void DataConverterList::read(std::istream& stream)
{
    using CustomStreams::readLine;
    converters_.clear();
    if (CustomStreams::peekLine(stream) != blockHeader)
        return;
    readLine(stream);

    int count = -1;
    Utilities::scanLine(readLine(stream), count);
    if (count < 0)
        throw std::runtime_error("Error reading number of data converters!\n");
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (Utilities::scanLine(readLine(stream), name) != 1)
            throw std::runtime_error("Error reading data converter name!\n");
        if (DataConverter* converter = add(name))
            converter->readSettings(stream);
    }
}

void DataConverterList::write(std::ostream& stream) const
{
    stream << blockHeader << "\n    " << converters_.size() << '\n';
    for (const auto& converter : converters_) {
        stream << "    " << converter->name() << '\n';
        converter->writeSettings(stream);
    }
}

void DataConverterList::convertAll(ModelContext& model, const StepLoader& loadStep, const std::string& outputBase)
{
    if (converters_.empty() || Mpi::isParallel())
        return;
    for (const auto& converter : converters_) {
        converter->outputBase = outputBase;
        converter->convert(model, DataConverter::finalResult, 0);
    }
    if (!model.isTransient())
        return;

    for (const auto& [step, time] : model.GetTransientCntrl().GetFlowFieldOutputTimes()) {
        ModelContext& stepModel = loadStep(step);
        for (const auto& converter : converters_)
            converter->convert(stepModel, step, time);
    }
    for (const auto& converter : converters_)
        converter->writeSeries(model);
}

} // namespace Ventrix
