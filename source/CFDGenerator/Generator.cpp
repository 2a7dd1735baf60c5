#include "CFDGenerator/Generator.h"

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/CaseFingerprints.h"
#include "CFDGenerator/GeneratedStore.h"
#include "CFDGenerator/GridRules.h"
#include "CFDGenerator/StartingFields.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/Translators/SolverExchange.h"
#include "CFDGenerator/ZoomIn.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Machine/MemoryShortage.h"
#include "Foundation/Machine/ProcessMemory.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"

#include <fmt/format.h>

namespace CFDGenerator {

using ProjectData::ProjectStore;
using Tools::ToolProgress;
using Ventrix::Project;
using Ventrix::SolutionType;

namespace {

/// A zoom-in is made only with its source.
void requireSolutionType(SolutionType type, const SolvedSource* source)
{
    if (type != SolutionType::Standard && !(type == SolutionType::ZoomIn && source))
        throw std::runtime_error(
            fmt::format("The generator does not make solutions of the type \"{}\".", Ventrix::solutionTypeName(type)));
}

Ventrix::ProductType productTypeOf(const Entity& root)
{
    using enum Ventrix::ProductType;
    return root.is(Room_Project_t) ? Room : root.is(Cabinet_Project_t) ? Cabinet : KQ;
}

/// What a solve takes for each cell of its grid, and each process of its own, in bytes. The data hall takes 670 bytes
/// a cell at its peak, and the count leaves out a sixth of the cells.
constexpr double bytesPerCell = 800;
constexpr double bytesPerRank = 100e6;

std::string cellsText(std::int64_t cells)
{
    if (cells < 10'000)
        return fmt::format("{} cells", cells);
    if (cells < 1'000'000)
        return fmt::format("{:.0f} thousand cells", static_cast<double>(cells) / 1e3);
    return fmt::format("{:.1f} million cells", static_cast<double>(cells) / 1e6);
}

/// Before the grid is made: a solve that the memory cannot hold would take all of it, and then fail. Says why the
/// grid does not fit, or nothing.
std::optional<std::string> memoryShortfall(const GridLayout& layout, Ventrix::GridKind kind, int coreCount)
{
    const FileSystem::MemoryRoom room = FileSystem::memoryRoom();
    const int ranks = std::max(coreCount, 1);
    const double rankShare = ranks > 1 ? ranks * bytesPerRank : 0;
    // The generator holds the whole grid in this process, and the ranks then hold it together.
    const double cellRoom =
        std::min(static_cast<double>(room.forThisProcess), static_cast<double>(room.available) - rankShare);
    const auto affordable = static_cast<std::int64_t>(std::max(cellRoom, 0.0) / bytesPerCell);
    const std::int64_t cells = estimateCellCount(layout, kind, affordable + 1);
    if (cells <= affordable)
        return std::nullopt;
    using FileSystem::bytesText;
    const std::string limit =
        room.forThisProcess < room.available
            ? room.processLimit
                  ? fmt::format(", and the limit of this process's memory (ulimit -v) allows {}, of which "
                                "{} are taken",
                                bytesText(static_cast<double>(room.processLimit)),
                                bytesText(static_cast<double>(room.processInUse)))
                  : fmt::format(", of which this process may take {}",
                                bytesText(static_cast<double>(room.forThisProcess)))
            : "";
    return fmt::format("the grid would have at least {}, which need about {} of memory{}, but this computer has {} "
                       "free{}: raise {} or lower {}.",
                       cellsText(cells), bytesText(static_cast<double>(cells) * bytesPerCell + rankShare),
                       ranks > 1 ? fmt::format(" on {} cores", ranks) : "",
                       bytesText(static_cast<double>(room.available)), limit, Maximum_Cell_Size_t.getElementName(),
                       Refinement_Levels_t.getElementName());
}

/// The finding speaks of the model's one solution control as the model file does, whatever its ID.
void refuseWhatMemoryCannotHold(CasePlan& plan, const GridLayout& layout, int coreCount)
{
    if (const std::optional<std::string> shortfall = memoryShortfall(layout, plan.numerics.gridKind, coreCount))
        plan.findings.critical(*plan.control, "Invalid Value", *shortfall, Solution_Control_t.getElementName());
}

/// Where neither the model nor an object has fixed the kind, the cell counts choose it. Either way one line says why.
void settleGridKind(CasePlan& plan, const GridLayout& layout, ToolProgress* progress)
{
    if (plan.gridKindReason.empty()) {
        const GridKindChoice choice = chooseGridKind(layout);
        plan.numerics.gridKind = choice.kind;
        plan.gridKindReason = choice.reason;
    }
    if (progress)
        progress->message(
            fmt::format("The grid is {}: {}.",
                        plan.numerics.gridKind == Ventrix::GridKind::Structured ? "structured" : "multi-level",
                        plan.gridKindReason));
}

void reportCellCount(const Ventrix::ComputationalGrid& grid, ToolProgress* progress)
{
    if (progress)
        progress->message(fmt::format("The grid has {} cells", grid.cellCount()));
}

/// One run of the generator, from the plan of a model to the files of its store.
class Generation {
public:
    /// `source` is that of a zoom-in, which feeds `fedSides`; else null.
    Generation(const Part& model, const ProjectStore& store, const GenerationOptions& options, ToolProgress* progress,
               const SolvedSource* source = nullptr, std::vector<Side> fedSides = {})
        : store_(store), options_(options), progress_(progress), source_(source), plan_(model, std::move(fedSides))
    {
        requireSolutionType(options.solutionType, source);
        if (isFed())
            plan_.needGridKind(Ventrix::GridKind::Structured, *plan_.control,
                               "is a zoom-in, whose sides the solver takes from its source on the structured grid only");
        if (!plan_.findings.hasCritical()) {
            const GridRules rules(options.gridRulesFile);
            plan_.findings.guard(*plan_.control, "Invalid Value",
                                 [&] { layout_ = plan_.grid.layout(plan_.domain, plan_.enclosure->getType(), rules); });
            if (!plan_.findings.hasCritical())
                refuseWhatMemoryCannotHold(plan_, layout_, options.coreCount);
        }
        // The memory is checked first on the kind that the model gave or the multi-level grid, so that counting the
        // cells of both kinds never takes long; a structured grid that the counts then choose is checked again.
        if (!plan_.findings.hasCritical()) {
            const Ventrix::GridKind checked = plan_.numerics.gridKind;
            settleGridKind(plan_, layout_, progress_);
            if (plan_.numerics.gridKind != checked)
                refuseWhatMemoryCannotHold(plan_, layout_, options.coreCount);
            // The multi-level matrix refuses the boundary fields that carry the source's air: it holds them on the
            // structured grid only.
            if (isFed() && plan_.numerics.gridKind != Ventrix::GridKind::Structured)
                plan_.findings.critical(*plan_.control, "Invalid Value",
                                        "a zoom-in whose sides lie inside its source needs the structured grid, as "
                                        "the solver takes the source's air on its sides on that grid only, but " +
                                            plan_.gridKindReason + ": set its Grid Type to Structured.",
                                        Solution_Control_t.getElementName());
            // Low Re KE damps its viscosity by the distance to the walls, which beside the sides is that to the
            // source's walls beyond them: the zoom-in takes it from the source's store, which holds it only where the
            // source took one. LVEL, which takes the distance too, steps its viscosity with each cell's Reynolds
            // number (a step of its law's table triples it), and the small differences that the sides leave moved
            // cells across steps: with the source's distance such a zoom-in on its source's grid lines converged 7 % of
            // the rise off its source, and 1.8 % with the source's viscosity beyond its sides as well.
            if (const std::string& model = plan_.physics.turbulenceModel; isFed() && model == "LVEL")
                plan_.findings.critical(*plan_.control, "Invalid Value",
                                        "a zoom-in whose sides lie inside its source cannot be solved with LVEL, "
                                        "whose viscosity follows each cell's speed so closely that the small "
                                        "differences at its sides grow: choose another Turbulence Model.",
                                        Solution_Control_t.getElementName());
            else if (isFed() && model == "Low_Re_KE" && !source_->holdsWallDistance())
                plan_.findings.critical(*plan_.control, "Invalid Value",
                                        "a zoom-in whose sides lie inside its source takes the distance to the walls "
                                        "beyond them from its source, but its source holds none, as its Turbulence "
                                        "Model took none: solve the source with Low Re KE, or choose another "
                                        "Turbulence Model than " +
                                            plan_.control->choice(Turbulence_Model_t).getName() + ".",
                                        Solution_Control_t.getElementName());
        }
        take(plan_.findings);
    }

    GenerationResult writeGrid()
    {
        if (mustStop())
            return result_;
        const StagingStore staging(store_);
        const auto grid = buildGrid(layout_, plan_.numerics.gridKind);
        reportCellCount(*grid, progress_);
        grid->writeFile(staging.store().getGridFileName(), Ventrix::ProjectSettings().storeGridConnectivity);
        if (mustStop())
            return result_;
        if (options_.beforeEarlierResultsGo)
            options_.beforeEarlierResultsGo();
        staging.commit([&] { return Project(store_).DeleteResults(); });
        return result_;
    }

    GenerationResult writeCase()
    {
        if (mustStop())
            return result_;
        const StagingStore staging(store_);
        CaseAssembly assembly(staging.store(), layout_, plan_);
        reportCellCount(assembly.grid(), progress_);
        applyOptions(assembly.project());
        assembly.translate();
        const auto fedRegions = addFedSides(assembly);
        // The fed sides drive the air, and the false time steps are chosen from what drives it: the sides take the
        // source's solution once the regions have their cells, before the steps are chosen.
        const auto takeFedSides = [&](Project& project) {
            if (isFed())
                project.GetBoundaryFields() = source_->boundaryFields(project, plan_.domain, fedRegions);
        };
        if (!assembly.findings.hasCritical())
            assembly.findings.guard(plan_.model.getEntity(), "Overlap", [&] { assembly.finish(takeFedSides); });
        take(assembly.findings);
        if (mustStop())
            return result_;

        GenerationRecord record = recordOf(assembly.project());
        chooseStart(assembly, record);
        assembly.write();
        record.write(staging.store());
        Project& project = assembly.project();
        const bool startsStatesAnew = !project.settings().continueFromOldSolutionData;
        if (result_.continued && startsStatesAnew)
            carryUnchangedStates(project, store_, options_);
        if (mustStop())
            return result_;

        const bool keepsGeometry = hasSameGeometry(record, staging.store());
        project.SetStore(store_);
        if (!result_.continued && options_.beforeEarlierResultsGo)
            options_.beforeEarlierResultsGo();
        staging.commit([&] {
            // The stored states hold the objects' old settings, which a later run would take back in.
            if (startsStatesAnew)
                FileSystem::File::remove(store_.getResultsFileName());
            if (startsStatesAnew && result_.continued)
                dropCarriedStates(store_);
            if (!hasSolverExchange(plan_.model.getEntity()))
                FileSystem::File::remove(store_.getFileName("solverexchange"));
            return project.ResetResults({.keepRadiationFiles = keepsGeometry});
        });
        return result_;
    }

private:
    bool isFed() const { return source_ && !plan_.fedSides.empty(); }

    /// The faces of each side that the source feeds, for the monitors of what passes them.
    std::vector<std::pair<Side, const Ventrix::FaceRegion*>> addFedSides(CaseAssembly& assembly) const
    {
        static constexpr std::array names{"Low X", "High X", "Low Y", "High Y", "Low Z", "High Z"};
        std::vector<std::pair<Side, const Ventrix::FaceRegion*>> regions;
        if (isFed())
            assembly.addComposite("Zoom In Sides", [&] {
                for (const Side side : plan_.fedSides)
                    regions.emplace_back(side, &assembly.addFaces(names[static_cast<int>(side)],
                                                                  assembly.cutter().facesOn(inside(plan_.domain, side))));
            });
        return regions;
    }

    void take(const Findings& findings)
    {
        result_.findings.insert(result_.findings.end(), findings.all().begin(), findings.all().end());
        failed_ |= findings.hasCritical();
    }

    bool mustStop()
    {
        result_.cancelled = progress_ && progress_->isCancelled();
        return failed_ || result_.cancelled;
    }

    void applyOptions(Project& project) const
    {
        project.attachProgressInterface(progress_);
        project.settings().productType = productTypeOf(plan_.model.getEntity());
        project.settings().solutionType = options_.solutionType;
        project.settings().binaryOutput = options_.fileFormat != ProjectFileFormat::Text;
        project.features().checkPoints = options_.checkPoints;
    }

    /// As the model in the store. The fingerprints do not cover the objects' true surfaces.
    bool hasSameGeometry(const GenerationRecord& now, const ProjectStore& staged) const
    {
        const auto hasTrueSurfaces = [](const ProjectStore& store) {
            return FileSystem::File::exists(store.geometryStore().getStoreDirectoryName());
        };
        const auto old = GenerationRecord::read(store_);
        return old && old->grid == now.grid && old->structure == now.structure && !hasTrueSurfaces(store_) &&
               !hasTrueSurfaces(staged);
    }

    GenerationRecord recordOf(const Project& project) const
    {
        return {modelFingerprint(plan_.model.getEntity(), options_), gridFingerprint(layout_, plan_.numerics.gridKind),
                structureFingerprint(project), attributesFingerprint(project), project.isTransient()};
    }

    bool leavesNoTimeStep(Ventrix::TransientCntrl schedule) const
    {
        Project earlier(store_);
        earlier.ReadProject();
        schedule.ContinueFrom(earlier.GetTransientCntrl(), options_.startFromTimeStep.value_or(-1));
        return !schedule.HasMoreSteps();
    }

    /// Empty when the solution in the store can be continued.
    std::string_view obstacleToContinuing(const std::optional<GenerationRecord>& old, const GenerationRecord& now,
                                          const Ventrix::TransientCntrl& schedule) const
    {
        // Any other failure leaves the fields that were last saved, and a transient run has its saved steps.
        if (!now.transient && hasDiverged(store_))
            return "The earlier solve diverged";
        if (!old)
            return "The earlier solution is incomplete";
        if (old->grid != now.grid)
            return "The grid has changed";
        if (old->structure != now.structure)
            return "The objects or the solved variables have changed";
        if (old->transient != now.transient)
            return "Time Varying has changed";
        // With nothing to solve, the old results would pass for those of the new model.
        if (now.transient && old->attributes != now.attributes && leavesNoTimeStep(schedule))
            return "The objects have changed, and the earlier solve has reached the End Time";
        return "";
    }

    void chooseStart(CaseAssembly& assembly, GenerationRecord& record)
    {
        if (options_.continueSolution && holdsSolution(store_)) {
            const auto old = GenerationRecord::read(store_);
            const std::string_view obstacle = obstacleToContinuing(old, record, assembly.project().GetTransientCntrl());
            if (obstacle.empty()) {
                continueRun(assembly.project(), store_, options_, old->attributes == record.attributes);
                takeFields(assembly.project(), store_);
                continueSolverExchange(assembly.project(), store_);
                record.firstOwnStep = assembly.project().settings().continueFromOldSolutionData
                                          ? old->firstOwnStep
                                          : assembly.project().GetTransientCntrl().GetStep();
                if (progress_ && record.transient && !assembly.project().GetTransientCntrl().HasMoreSteps())
                    progress_->warning(
                        "The earlier solve has reached the End Time: its results stand until a restart.");
                result_.continued = true;
                return;
            }
            if (progress_)
                progress_->warning(std::string(obstacle) + ": the solution is restarted, not continued.");
        }
        if (!options_.initialiseFrom.empty())
            initialiseFrom(options_.initialiseFrom, assembly);
    }

    const ProjectStore& store_;
    const GenerationOptions& options_;
    ToolProgress* const progress_;
    const SolvedSource* const source_;
    CasePlan plan_;
    GridLayout layout_;
    GenerationResult result_;
    bool failed_ = false;
};

} // namespace

GenerationResult generateGrid(Part& model, const ProjectStore& store, const GenerationOptions& options,
                              ToolProgress* progress)
{
    if (options.mayReuseGrid && Project(store).HasCompleteCore(-1))
        return {.findings = {}, .gridReused = true};
    return Generation(model, store, options, progress).writeGrid();
}

GenerationResult generate(Part& model, const ProjectStore& store, const GenerationOptions& options,
                          ToolProgress* progress)
{
    return Generation(model, store, options, progress).writeCase();
}

GenerationResult generateSubProject(Part& model, const ProjectStore& store, const GenerationOptions& options,
                                    const ZoomInSource& source, ToolProgress* progress)
{
    if (options.solutionType != SolutionType::ZoomIn)
        throw std::runtime_error("A sub-project is made only for a solution of the type \"ZoomIn\".");
    // The source is read before the model is planned: which sides it feeds decides which walls the room has.
    const SolvedSource solved(source);
    const Part* space = solvedSpace(model);
    std::vector<Side> fed = space ? solved.fedSides(bodyOf(*space)) : std::vector<Side>();
    if (progress && space)
        progress->message(fed.empty() ? std::string("The zoom-in's sides all lie on the edge of its source " +
                                                     source.name + ", and keep their own walls.")
                                      : fmt::format("The zoom-in takes the air on {} of its sides from its source {}.",
                                                    fed.size(), source.name));
    return Generation(model, store, options, progress, &solved, std::move(fed)).writeCase();
}

GenerationResult reuseGeneratedData(Part& model, const ProjectStore& store, const GenerationOptions& options,
                                    ToolProgress* progress)
{
    if (!covers(skipCFDGeneration(model.getEntity(), store, options).mode, SkipMode::Generation))
        throw std::runtime_error("The store does not hold the generated data of this model.");
    const bool continues = holdsSolution(store);
    Project project(store);
    project.attachProgressInterface(progress);
    project.ReadProject();
    project.features().checkPoints = options.checkPoints;
    if (continues) {
        project.GetIterationCntrl() = {.lastIteration = CasePlan(model).numerics.iterations};
        continueRun(project, store, options, true);
    }
    project.WriteProject(store.getProjectFileName());
    return {.findings = {}, .gridReused = true, .continued = continues};
}

void reportProgressGridCount(const ProjectStore& store, ToolProgress* progress)
{
    Project project(store);
    if (!project.HasCompleteCore(-1))
        return;
    project.ReadProject();
    project.ReadComputationalGrid();
    reportCellCount(*project.GetComputationalGridPtr(), progress);
}

SkipInfo skipCFDGeneration(const Entity& root, const ProjectStore& store, const GenerationOptions& options)
{
    // A zoom-in's sides hold its source's solution, which may have been solved again since.
    if (options.solutionType == SolutionType::ZoomIn)
        return {};
    const auto record = GenerationRecord::read(store);
    if (!record || !Project(store).HasCompleteCore(-1) || record->model != modelFingerprint(root, options))
        return {};
    // A solve overwrites the first fields, so only the grid is left for another start. The schedule of a transient run
    // is rewritten as it goes.
    if (Project::HasRunTimeError(store) || !options.initialiseFrom.empty())
        return {SkipMode::Grid};
    if (!holdsSolution(store))
        return {SkipMode::Generation};
    return {options.continueSolution && !record->transient ? SkipMode::Verification : SkipMode::Grid};
}

bool isGeneratedFromOtherInputs(const Entity& root, const ProjectStore& store, const GenerationOptions& options)
{
    const auto record = GenerationRecord::read(store);
    return record && record->model != modelFingerprint(root, options);
}

void checkCompatibilityForContinue(const ProjectStore& store, SolutionType solutionType)
{
    if (solutionType == SolutionType::FlowNetwork || !holdsSolution(store))
        return;
    Project project(store);
    project.ReadProject();
    if (project.GetSolutionType() != solutionType)
        throw std::runtime_error(fmt::format("A solution of the type \"{}\" cannot be continued as \"{}\".",
                                             Ventrix::solutionTypeName(project.GetSolutionType()),
                                             Ventrix::solutionTypeName(solutionType)));
}

} // namespace CFDGenerator
