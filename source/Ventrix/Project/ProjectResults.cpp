#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Decomposition/ParallelSolverEmulator.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/Export/ConvectiveHtcOutput.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Project/AttributeFactory.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/MonitorHistory.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <iomanip>

namespace Ventrix {
namespace {

constexpr const char* transientDataType = "Transient Data";
constexpr const char* stepsAnalysedKey = "Time steps analysed=";
constexpr const char* objectResultsType = "ObjectResults";
constexpr const char* attributesBegin = "RegionAttribute Results";
constexpr const char* attributesEnd = "EndRegionAttributes";
constexpr const char* dataEnd = "EndData";

/// Returns the version.
int readTextHeader(std::istream& in, std::string_view fileType, const char* error)
{
    ProjectFileHeader header;
    if (!header.read(in) || header.fileType != fileType)
        throw std::runtime_error(error);
    return header.version;
}

/// Lets the next scan of a field start afresh.
void forgetExtremes(VariableStatistics& field)
{
    constexpr VariableStatistics fresh;
    field.maxValue = fresh.maxValue;
    field.minValue = fresh.minValue;
    field.errorMax = fresh.errorMax;
    field.errorMin = fresh.errorMin;
}

/// The matrix has none until it is initialised.
bool holdsFaceVelocities(const SolutionMatrix& matrix)
{
    return !static_cast<const MultiLevelSolutionMatrix&>(matrix).GetFaceVelocities().empty();
}

/// The results of one list of attributes. The file may hold more of them than the model has now.
void readAttributeResults(const AttributeLists& attributes, const std::string& header, std::istream& in)
{
    std::string typeName;
    int count = 0;
    int version = 0;
    if (Utilities::scanLine(header, typeName, count, version) != 3 || count < 0)
        throw std::runtime_error("Error reading number of attributes with results");

    const RegionAttributeType type = regionAttributeTypeCode(typeName);
    for (int i = 0; i < count && in; ++i) {
        if (RegionAttribute* attribute = attributes.find(type, i))
            attribute->readState(in, version);
        else if (const auto dummy = createDummyAttribute(type))
            dummy->readState(in, version);
        else
            throw std::runtime_error("Error creating dummy attribute when reading results");
    }
}

} // namespace

void Project::WriteToStore(const ProjectStore& store)
{
    const ProfilerTimer timer = profiler_.startTimer();
    const bool binary = settings_.binaryOutput;
    // The target may be a store of its own, such as that of a copy of the model, whose folder does not exist yet.
    store.create();
    FileSystem::File::remove(store.getErrorFileName());

    WriteProject(store.getProjectFileName());
    variables_->writeAttributesFile(store.getVariablesFileName(), binary);
    WriteComputationalGrid(store.getGridFileName());
    // Numbered as they are written, so that the boundaries and region fields, which name a region by its number,
    // name the one that the regions file holds there, also where regions were added since the model was read.
    regions_->numberRegions();
    WriteRegions(store);
    WriteAttributes(store.getAttributesFileName());

    if (settings_.useMixedPrecisionSolver)
        variables_->useTypedFieldsForMixedPrecision();
    prepareOtherFields();
    for (VariableStore* fields : variableStores_)
        if (fields->rethrowsReadErrors()) { // the fields that a model cannot be read without
            fields->writeFields(store, steadyStep);
            fields->writeAuxiliaryFields(store, steadyStep);
        }
    carryFaceFieldsTo(store);
    WriteCellVelocities(store);

    WriteCompositeMaterialRegionFields(store.getCompositeMatRegFieldsFileName());
    WriteMaterialNormalRegionFields(store.getMaterialNormalFieldsFileName());
    WriteRegionEnvironmentFields(store.getRegEnvFileName());
    WriteBoundaryFieldObjectsToStore(store);
    WriteHybridCellsToStore(store);
    flowNetworks_->writeTo(store);
    exchange_->writeFile(store.getFileName(SolverExchangeCntrl::fileSuffix));
    timer.addToPhase(ProfilerPhase::Saving);
}

/// A run that is to be continued keeps its stored face velocities, also when they have not been loaded.
void Project::carryFaceFieldsTo(const ProjectStore& store) const
{
    if (settings_.restart || !hasFaceFields() || holdsFaceVelocities(*matrix_))
        return WriteFaceFields(store, steadyStep);
    const std::string source = store_.getFaceFieldsFileName();
    const std::string target = store.getFaceFieldsFileName();
    if (source != target && FileSystem::File::exists(source) && !FileSystem::File::copyFile(source, target))
        throw std::runtime_error("Failed to open file for face velocity field!\n");
}

void Project::WriteComputationalGrid(const std::string& path) const
{
    if (grid_)
        grid_->writeFile(path, settings_.storeGridConnectivity);
}

void Project::WriteRegions(const ProjectStore& store) const
{
    if (settings_.binaryOutput)
        regions_->writeRegionsBinary(store.getRegionsFileName());
    else
        regions_->writeRegionsText(store.getRegionsFileName());
    regions_->writeBoundaries(store.getBoundariesFileName(), settings_.binaryOutput);
}

void Project::writeFields(int step)
{
    for (VariableStore* fields : variableStores_) {
        fields->writeFields(store_, step);
        fields->writeAuxiliaryFields(store_, step);
    }
    WriteFaceFields(store_, step);
}

void Project::WriteResults(bool writeRegionFields)
{
    const ProfilerTimer timer = profiler_.startTimer();
    writeFields(steadyStep);
    {
        // Only for diagnosis: one that cannot take its place is the run's warning, not the save's failure.
        const FileSystem::SavedTogether::Apart apart;
        for (VariableStore* fields : variableStores_)
            tryOrWarn([&] { fields->writeErrorFields(store_); });
    }
    WriteCellVelocities(store_);
    if (settings_.monitorThermalData && writeRegionFields) {
        WriteRegionTemperatureFields();
        WriteRegionHeatFluxFields();
        WriteRegionRadHeatFluxFields(store_.getRegRadHeatFluxFileName());
        WriteRegionBndrySrcFields();
    }
    WriteRegionAnisotropicCorrectionFields();
    if (const Variable* temperature = findVariable(VariableNames::temperature))
        if (auto* emulator = dynamic_cast<ParallelSolverEmulator*>(temperature->linearSolver))
            emulator->saveState(store_.getESolFieldFileName());
    timer.addToPhase(ProfilerPhase::Saving);
}

void Project::WriteFieldsAndCount()
{
    WriteResults(true);
    WriteProject(store_.getProjectFileName());
}

void Project::WriteSolvedState(bool atTheEnd)
{
    if (isTransient())
        return WriteFieldsAndCount();
    // Each file is put on the disk aside, and all take their places at the rename of the save's record: a write that
    // fails, a full disk or a kill leaves all of the save before or all of this one, and the next run finishes the
    // renames that a kill cut short.
    using FileSystem::SavedTogether;
    SavedTogether save(store_.getLastSaveFileName(),
                       atTheEnd ? SavedTogether::Kind::Final : SavedTogether::Kind::Periodic);
    WriteMonitorData(store_.getMonitorDataFileName());
    WriteObjectResults(store_.getResultsFileName());
    WriteResults(true);
    WriteProject(store_.getProjectFileName());
    save.commit();
}

/// The saved steps are loaded into a project of their own: this one's fields are the final result.
void Project::ExportResults()
{
    std::optional<Project> viewer;
    features_->converters.convertAll(*this, [&](int step) -> ModelContext& {
        if (!viewer) {
            viewer.emplace(store_);
            viewer->attachProgressInterface(progress_);
            viewer->SetViewOnly(true);
        }
        viewer->Read(nullptr, static_cast<float>(transient_.GetTime(step)));
        viewer->Init();
        return *viewer;
    });
}

bool Project::VariablesRequireLoading(const NameSet* names, float time, VariableReadType type) const
{
    // These two are gathered from the regions, and no store knows whether they are loaded.
    if (names && ((variables_->storeHeatFluxes && names->contains(variables_->surfaceHeatFlux.name)) ||
                  (features_->heatRadiation.active && names->contains("Radiation Surface Heat Flux"))))
        return true;
    const int step = transient_.GetNearestFlowFieldOutputStep(time);
    return std::ranges::any_of(variableStores_,
                               [&](VariableStore* fields) { return fields->needsRead(names, step, type); });
}

// ---- The saved steps of a transient run

void Project::WriteTransientResults(int step)
{
    if (transient_.IsMarkedFor(StepOutput::FlowField, step)) {
        writeFields(step);
        WriteRegionTemperatureFields(store_.getRegTemperatureFileName(step));
        WriteRegionHeatFluxFields(store_.getRegHeatFluxFileName(step));
        WriteRegionRadHeatFluxFields(store_.getRegRadHeatFluxFileName(step));
    }
    if (transient_.IsMarkedFor(StepOutput::ObjectResults, step)) {
        WriteMonitorData(store_.getMonitorDataFileName(step));
        WriteObjectResults(store_.getResultsFileName(step));
    }
}

void Project::readStepFields(VariableStore& fields, int step, const NameSet* names)
{
    readFields(fields, step, names);
    fields.afterFieldsRead(GetReferenceMaterialValue());
}

/// Where the velocities are not among the stored fields, they follow from those of the faces.
void Project::readStepFaceVelocities(int step)
{
    if (variables_->storeMomentumFields || !hasFaceFields() || !holdsFaceVelocities(*matrix_))
        return;
    ReadFaceFields(step);
    matrix_->UpdateCellVelocities();
}

bool Project::ReadTransientResults(int step, const NameSet* names, VariableReadType type)
{
    const bool hasFields =
        transient_.IsMarkedFor(StepOutput::FlowField, step) && FileSystem::File::exists(store_.getFieldsFileName(step));
    if (hasFields) {
        for (VariableStore* fields : variableStores_)
            if (type != VariableReadType::Errors && fields->storesStepFields())
                readStepFields(*fields, step, names);
        readStepFaceVelocities(step);
        for (Variable* variable : variables_->variables)
            forgetExtremes(*variable);
        forgetExtremes(variables_->velocityMagnitude);
        for (Variable& component : variables_->cellVelocity)
            forgetExtremes(component);
        tryOrWarn([&] {
            regionTemperatures_.requestStep(store_, step, names);
            ReadRegionHeatFluxFields(store_.getRegHeatFluxFileName(step));
            ReadRegionRadHeatFluxFields(store_.getRegRadHeatFluxFileName(step));
        });
    }

    const std::string monitorData = store_.getMonitorDataFileName(step);
    const bool hasObjectResults =
        transient_.IsMarkedFor(StepOutput::ObjectResults, step) && FileSystem::File::exists(monitorData);
    if (hasObjectResults)
        tryOrWarn([&] {
            ReadMonitorData(monitorData);
            ReadObjectResults(store_.getResultsFileName(step));
            readConvectiveHtc(step);
        });

    const bool found = hasFields || hasObjectResults;
    loadedStep_ = found ? step : steadyStep;
    return found;
}

std::vector<VariableStore*> Project::storesWithSavedSteps() const
{
    const int lastSaved = transient_.GetLastFlowFieldOutputStep();
    std::vector<VariableStore*> stores = variableStores_;
    std::erase_if(stores, [&](const VariableStore* fields) { return !fields->stepFileExists(store_, lastSaved); });
    return stores;
}

/// Returns the stores whose extremes are not in the file.
std::vector<VariableStore*> Project::ReadTransientData()
{
    FileSystem::Kvifstream file(store_.getFileName("transientdata"));
    if (!file)
        return variableStores_;
    const int version =
        readTextHeader(file, transientDataType, "Error transient data file - incorrect header or file type");
    for (std::string line; CustomStreams::getlineWithoutCR(file, line);)
        if (line.find(stepsAnalysedKey) != std::string::npos)
            break;

    std::vector<VariableStore*> missing;
    for (VariableStore* fields : storesWithSavedSteps())
        if (!fields->readSummary(file, version))
            missing.push_back(fields);
    return missing;
}

bool Project::RobustReadTransientMinMax()
{
    bool complete = false;
    tryOrWarn([&] {
        const std::vector<VariableStore*> missing = ReadTransientData();
        complete = missing.empty();
        if (complete)
            return;
        for (const auto& saved : transient_.GetFlowFieldOutputTimes()) {
            if (saved.step >= transient_.GetStep())
                break;
            for (VariableStore* fields : missing)
                readStepFields(*fields, saved.step, nullptr);
            readStepFaceVelocities(saved.step);
            for (VariableStore* fields : missing)
                fields->updateSummary();
        }
        WriteTransientDataMinMaxValues();
    });
    return complete;
}

void Project::WriteTransientDataMinMaxValues() const
{
    // The file only spares a reader the scan of every step, so its loss does not stop a run.
    tryOrWarn([&] {
        FileSystem::OutputFile file(store_.getFileName("transientdata"));
        file << std::scientific << std::setprecision(5);
        ProjectFileHeader{transientDataType, 2}.write(file);
        file << '\n' << currentDateTimeText() << "\n\n" << stepsAnalysedKey << transient_.GetStep() << '\n';
        for (const VariableStore* fields : storesWithSavedSteps())
            fields->writeSummary(file);
        file.commit();
    });
}

void Project::UpdateTransientMinMaxValues()
{
    for (VariableStore* fields : storesWithSavedSteps())
        fields->updateSummary();
}

void Project::SetAllMinMaxValues()
{
    for (VariableStore* fields : variableStores_)
        fields->computeMinMax();
}

// ---- Object results

void Project::WriteObjectResults(const std::string& path) const
{
    FileSystem::OutputFile file(path);
    WriteObjectResults(file);
    file.commit();
}

void Project::WriteObjectResults(std::ostream& file) const
{
    if (!file)
        throw std::runtime_error("Failed to open object results file for writing");
    ProjectFileHeader{objectResultsType, 1}.write(file);
    file << attributesBegin << '\n';
    for (int code = 0; code < regionAttributeTypeCount; ++code) {
        const auto type = static_cast<RegionAttributeType>(code);
        const auto list = attributes_.list(type);
        if (list.empty() || !list.front()->hasState())
            continue;
        file << regionAttributeTypeName(type) << ' ' << list.size() << ' ' << list.front()->settingsVersion() << '\n';
        for (const auto& attribute : list)
            attribute->writeState(file);
    }
    file << attributesEnd << '\n' << dataEnd << '\n';
}

void Project::readConvectiveHtc(int step)
{
    if (FileSystem::Kvifstream file(store_.getCnvHtcFileName(step)); file)
        convectiveHtc_->readTable(file);
}

void Project::ReadObjectResults(const std::string& path)
{
    FileSystem::Kvifstream file(path);
    if (!file)
        return;
    readTextHeader(file, objectResultsType, "Error reading object results file - incorrect header or file type");
    for (std::string line; CustomStreams::getlineWithoutCR(file, line) && line != dataEnd;)
        if (line == attributesBegin)
            while (CustomStreams::getlineWithoutCR(file, line) && line != attributesEnd)
                readAttributeResults(attributes_, line, file);
}

} // namespace Ventrix
