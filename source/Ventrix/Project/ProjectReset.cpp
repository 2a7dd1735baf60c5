// Deletes what an earlier solve has left in the store. A file that is to survive is never moved, so it survives a
// failure or a kill on the way too.

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Text/Numbers.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/MonitorHistory.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>
#include <filesystem>

namespace Ventrix {
namespace {

using namespace FileSystem;
using ProjectData::ProjectStore;

/// `chosen` sees each file's name.
template <class Choose>
bool removeFiles(const ProjectStore& store, Choose chosen)
{
    bool removedAll = true;
    for (const std::string& name : DirectoryListing(store.getStoreDirectoryName()).children())
        if (const std::string path = store.getStoreDirectoryName() + '/' + name;
            chosen(std::string_view(name)) && !Directory::exists(path))
            removedAll &= File::remove(path);
    return removedAll;
}

/// Cuts the file before the first line that begins with `key` and a number of `iteration` or more. In place, so
/// that a kill leaves the file whole or cut.
bool cutHistory(const std::string& path, std::string_view key, int iteration)
{
    Kvifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::streamoff start = 0;
    for (std::string line; std::getline(in, line); start = in.tellg()) {
        int number = -1;
        if (!line.starts_with(key) ||
            Utilities::scanLine(line, Utilities::anyWord, Utilities::anyWord, number) != 3 || number < iteration)
            continue;
        in.close();
        std::error_code failure;
        std::filesystem::resize_file(toNativePath(path), static_cast<std::uintmax_t>(start), failure);
        return !failure;
    }
    return !in.bad();
}

/// Files that may bear the store's name, but are the solve job's or the user's.
bool isNoResult(std::string_view fileName)
{
    constexpr std::string_view suffixes[] = {
        ".timings", ".testtimings", ".cancel",       ".lock",       ".settings",       ".xml", ".room", ".equipment",
        ".cabinet", ".zip",         ".modelversion", ".checkpoint", ".checkpoint.info"};
    return std::ranges::any_of(suffixes, [&](std::string_view suffix) { return fileName.ends_with(suffix); });
}

/// `chosen` sees what follows the store's name in each of its results: ".fields", or "_3.fields". A result is the
/// store's name followed by '.' or '_': a file whose name merely begins with it, such as "mesh.txt" beside a model
/// "m", is another's and stays, where the store's name as a bare prefix would delete it.
template <class Choose>
bool removeResults(const ProjectStore& store, Choose chosen)
{
    return removeFiles(store, [&](std::string_view name) {
        if (!name.starts_with(store.getName()) || isNoResult(name))
            return false;
        name.remove_prefix(store.getName().size());
        return (name.starts_with('.') || name.starts_with('_')) && chosen(name);
    });
}

bool removeResultsExcept(const ProjectStore& store, std::span<const std::string_view> kept)
{
    return removeResults(store, [&](std::string_view ending) { return std::ranges::count(kept, ending) == 0; });
}

/// The 3 of "_3.fields" and of "_0_3.flownetwork"; -1 for a name without one.
int stepOf(std::string_view ending)
{
    const std::string_view numbers = ending.substr(0, ending.find('.'));
    return Utilities::textToInt(std::string(numbers.substr(numbers.rfind('_') + 1)), -1);
}

bool conductsAlike(const Region& a, const Region& b)
{
    constexpr float tolerance = 1e-4f;
    if (a.kind != b.kind || !a.HasSameItems(b))
        return false;
    if (a.asVolume())
        return a.attribute<Material>()->electricalConductivity.nearlyEquals(
            b.attribute<Material>()->electricalConductivity, tolerance);
    // A face's conditions are compared exactly: a relative test over the larger signed value would take any two
    // negative potentials for the same, and fields kept for a changed terminal are no start for its solution.
    const auto agree = [&](RegionAttributeType type) {
        const RegionAttribute *own = a.attribute(type), *other = b.attribute(type);
        return own && other ? own->equals(*other) : own == other;
    };
    return agree(RegionAttributeType::Electrical) && agree(RegionAttributeType::ElectricalResistance);
}

bool hasUnchangedConductors(const Project& project)
{
    try {
        Project stored(project.GetStore());
        stored.ReadProject();
        return std::ranges::equal(project.GetListOfJouleHeatingRegions(), stored.ReadListOfJouleHeatingRegions(),
                                  [](const Region* a, const Region* b) { return conductsAlike(*a, *b); });
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace

bool Project::DeleteTransientResults(bool keepStepZero, std::optional<int> keepUpTo) const
{
    // A kept step keeps every file of that step, its turbulence fields too, so that a run continued from it finds
    // all it wrote there.
    return removeResults(store_, [&](std::string_view ending) {
        if (!ending.starts_with('_'))
            return false;
        const int step = stepOf(ending);
        if (step == 0 && (keepStepZero || ending.ends_with(".flownetwork")))
            return false;
        return step < 0 || !keepUpTo || step > *keepUpTo;
    });
}

bool Project::deleteResultsExcept(std::span<const std::string_view> kept) const
{
    bool removedAll = removeResultsExcept(store_, kept);
    if (features_->jouleHeating.enabled)
        removedAll &= removeFiles(store_, [&](std::string_view name) {
            return name.starts_with("JH") && !name.starts_with(store_.getName() + '.') && !isNoResult(name);
        });
    DeleteDistributedData();
    Directory::remove(store_.temporarySubStore().getStoreDirectoryName(), true);
    return removedAll;
}

bool Project::DeleteResultsAndKeepHistory() const
{
    constexpr std::string_view histories[] = {".convergence", ".monitor"};
    DeleteDistributedData();
    return removeResultsExcept(store_, histories);
}

bool Project::CutHistoryFilesAt(int iteration) const
{
    bool cutAll = true;
    for (const auto& [suffix, key] : {std::pair{"convergence", "  Outer Iteration="}, {"monitor", "Outer Iteration="}})
        if (const std::string path = store_.getFileName(suffix); File::exists(path) && !cutHistory(path, key, iteration)) {
            File::remove(path);
            cutAll = false;
        }
    for (const char* suffix :
         {"flownetworkconvergence", "flownetworkmonitor", "jouleheatingconvergence", "flowpotentialconvergence"})
        File::remove(store_.getFileName(suffix));
    return cutAll;
}

void Project::DeleteHistoryFiles() const
{
    for (const char* suffix : {"convergence", "monitor", "flownetworkconvergence", "flownetworkmonitor",
                               "jouleheatingconvergence", "flowpotentialconvergence"})
        File::remove(store_.getFileName(suffix));
}

bool Project::CanReuseRadiationData(bool clearAll) const
{
    const HeatRadiationSettings& radiation = features_->heatRadiation;
    return !clearAll && radiation.active && !radiation.simplified && HasUnchangedRadiationSettings() &&
           HasCurrentAbsorptionFactorFile();
}

bool Project::ResetResults(const ResetOptions& options)
{
    return settings_.restart ? resetForRestart(options) : resetForContinuing(options);
}

bool Project::resetForRestart(const ResetOptions& options) const
{
    // The view factors stay with the absorption factors: the next run reuses those only when it can read both.
    constexpr std::string_view radiationFiles[] = {".absorptionfactor", ".viewfactor", ".viewfactor.csv",
                                                   ".radsurfaces", ".geometryOutline.mobj"};
    bool removedAll = true;
    if (!options.clearAll && isTransient() && options.keepInitialStep) {
        removedAll = DeleteTransientResults(true);
        DeleteJouleHeatingFiles();
    } else if (options.keepRadiationFiles && CanReuseRadiationData(options.clearAll)) {
        removedAll = deleteResultsExcept(radiationFiles);
    } else {
        removedAll = DeleteResults();
    }
    DeleteRegionTemperatureFields();
    DeleteHistoryFiles();
    return removedAll;
}

bool Project::resetForContinuing(const ResetOptions& options)
{
    bool removedAll = true;
    if (isTransient()) {
        ResetTimeStepFromStore();
    } else {
        ResetIterationFromStore();
        removedAll = DeleteTransientResults(false);
    }
    if (options.clearAll)
        removedAll &= DeleteResultsAndKeepHistory();

    const bool historiesDiffer = !options.keepHistories && (ReadMonitorItems() != GetMonitorItems() ||
                                                            ReadConvergenceVariableNames() != GetSolvedVariableNames());
    // Records from the iteration on at which this run goes on are of a run that went on from the same fields and was
    // killed, or failed, before it wrote its own: they go, and those before stay, which the fields are the end of.
    if (historiesDiffer)
        DeleteHistoryFiles();
    else if (!isTransient() && lastRecordedIteration() >= iteration_.currentIteration)
        CutHistoryFilesAt(iteration_.currentIteration);
    File::remove(store_.getFileName("influencezones"));
    if (options.keepRadiationAndJouleData)
        return removedAll;

    if (!CanReuseRadiationData(options.clearAll))
        DeleteRadiationFactors();
    if (!features_->jouleHeating.enabled)
        DeleteJouleHeatingFiles();
    else if (!options.clearAll && !hasUnchangedConductors(*this))
        for (const char* suffix : {"jouleheatingfields", "jouleheatingboundaries"})
            removedAll &= File::remove(store_.getFileName(suffix));
    return removedAll;
}

} // namespace Ventrix
