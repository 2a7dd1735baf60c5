// The library or the CSV link of a model, and the values that it exchanges.

#include "CFDGenerator/Translators/SolverExchange.h"

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Fingerprint.h"
#include "CFDGenerator/Translators/Families.h"
#include "CFDGenerator/Translators/Sensors.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Exchange/AttributePath.h"
#include "Ventrix/Exchange/Model/LinkAttributes.h"
#include "Ventrix/Exchange/Model/ValueAttribute.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace CFDGenerator {

using namespace Ventrix;
using namespace SolverInterface;

namespace {

namespace Shown = SolverExchange::Model;
namespace Paths = Shown::SolutionControlPaths;
namespace Transformations = SolverExchange::Transformations;
using Shown::AccessType::Read;
using Shown::AccessType::ReadWrite;
using SolverExchange::Linkers::LinkerCSVEventHandler;
using SolverExchange::Linkers::LinkerUserDefinedDLL;

const TypeRef exchangeType("Solver Exchange"), valueType("Exchanged Value");

std::string choiceOf(const Entity& entity, const char* name)
{
    return entity.choice(name).getName();
}

bool isOn(const Entity& exchange)
{
    return choiceOf(exchange, "Exchange With") != "Nothing";
}

// ---- The exchange model

SolverExchange::Path newPath(const Shown::Entity& entity, const std::string& dottedPath)
{
    SolverExchange::Path path = splitAttributePath(dottedPath);
    require(!entity.hasPath(path), "it is exchanged twice.");
    return path;
}

/// Adds a value at a dotted path, with the groups on the way.
template <class T>
AttributeReference addValue(Shown::Entity& entity, const std::string& dottedPath, T value, int access = Read,
                            const std::string& unit = {})
{
    const SolverExchange::Path path = newPath(entity, dottedPath);
    Shown::CompositeAttribute* group = &entity;
    for (const std::string& name : std::span(path).first(path.size() - 1)) {
        const Shown::PathView step(&name, 1);
        group =
            group->hasPath(step) ? group->findPath(step).asComposite() : &group->add<Shown::CompositeAttribute>(name);
    }
    auto& attribute = group->add<Shown::ValueAttribute<T>>(path.back(), access);
    attribute.valueHolder->product().assign(value);
    attribute.setUnit(unit);
    return {entity.entityId, path};
}

SolverExchange::EntityId idOf(const Entity& object)
{
    const RegionId id = regionIdOf(object.getID());
    return {id[0], id[1]};
}

std::unique_ptr<Shown::Entity> makeEntity(const Entity& object, std::string name)
{
    auto entity = std::make_unique<Shown::Entity>();
    entity->typeName = object.getType().getName();
    entity->name = std::move(name);
    entity->accessType = Read;
    entity->entityId = idOf(object);
    return entity;
}

/// Made when it is first needed, inside the entities of the objects that own it.
Shown::Entity& entityFor(const Entity& object, Shown::EntityCollection& entities)
{
    if (Shown::Entity* known = entities.findEntity(idOf(object)))
        return *known;
    auto made = makeEntity(object, object.getName());
    Shown::Entity& entity = *made;
    const Entity* owner = object.getOwnerEntity();
    if (owner && owner->getOwnerEntity()) {
        Shown::Entity& outer = entityFor(*owner, entities);
        const SolverExchange::Path list{"Objects"};
        (outer.hasPath(list) ? *outer.findPath(list).asLink() : outer.add<Shown::ListAttribute>(list.front()))
            .addEntity(std::move(made));
    } else {
        entities.add(std::move(made));
    }
    entities.rebuildIndex();
    return entity;
}

// ---- The solution control

void addTimeSteps(Shown::Entity& shown, const Entity& control, const TransientCntrl& transient)
{
    const auto step = static_cast<float>(control.number(Time_Step_t));
    const auto total = static_cast<float>(transient.GetTotalTime());
    addValue(shown, Paths::time, 0.0f, Read, "s");
    addValue(shown, Paths::isFirstTimeStep, true);
    addValue(shown, Paths::isLastTimeStep, false);
    addValue(shown, Paths::timeStep, step, ReadWrite, "s");
    addValue(shown, Paths::totalTime, total, ReadWrite, "s");

    // They mark the steps anew when a library changes the time step as the run starts.
    const auto addOutput = [&](const std::string& name, std::optional<double> interval) {
        addValue<std::string>(shown, "Transient." + name + " Specification", interval ? "Interval" : "List");
        if (interval)
            addValue(shown, "Transient." + name + " Interval", static_cast<float>(*interval), Read, "s");
    };
    addOutput("Flow Field Output", control.optionalNumber(Save_Interval_t));
    addOutput("Object Results Output", total / (transient.GetObjectResultsOutputTimes().size() - 1));
}

void addSolutionControl(const Entity& link, CaseAssembly& assembly)
{
    Project& project = assembly.project();
    SolverExchangeCntrl& exchange = project.GetSolverExchange();
    const bool transient = assembly.plan.isTransient();
    Shown::Entity& shown = exchange.entities.add(makeEntity(*assembly.plan.control, Paths::entity));
    addValue(shown, Paths::iteration, 0);
    for (const char* flag : {Paths::isFirstIteration, Paths::isLastIteration, Paths::isConverged})
        addValue(shown, flag, false);
    for (const char* variable : Paths::residualVariables)
        if (project.findVariable(variable))
            addValue(shown, Paths::residuals + std::string(variable), 0.0f);
    addValue(shown, transient ? Paths::timeStepIterations : Paths::numberOfIterations,
             project.GetIterationCntrl().lastIteration, ReadWrite);
    addValue(shown, Paths::stopOnConvergence, link.isYes("Stop On Convergence"), ReadWrite);
    addValue(shown, Paths::timeVarying, transient);
    if (transient)
        addTimeSteps(shown, *assembly.plan.control, project.GetTransientCntrl());
    exchange.entities.rebuildIndex();

    SolverProject view;
    view.solutionControlRef = {shown.entityId};
    exchange.solverDataCollection.push_back(Views::make(view));
}

// ---- The link

SolverExchange::CSV::ExchangeSettings csvSettings(const Entity& link)
{
    using namespace SolverExchange::CSV;
    const auto whole = [&](const char* name) {
        return link[name].isDefined() ? static_cast<int>(link.integer(name)) : -1;
    };
    const std::string onFailure = choiceOf(link, "On Read Failure");
    return {.solverExchangeDirectory = link.resolvePath(link.text("Exchange Directory")),
            .inFileTryAttempts = whole("Read Attempts"),
            .fileMode = link.isYes("Wait For Answers") ? FileMode::WriteAndRead : FileMode::WriteOnly,
            .syncMode =
                choiceOf(link, "Exchange At") == "Iteration Start" ? SyncMode::IterationStart : SyncMode::TimeStepStart,
            .syncStartIteration = whole("Events Skipped"),
            .syncIterationInterval = whole("Exchange Interval"),
            .useFullEntityNames = link.isYes("Full Entity Names"),
            .stateFileMode = link.isYes("Keep Client State") ? StateFileMode::Keep : StateFileMode::Discard,
            .readFailureHandling = onFailure == "Fail"   ? ReadFailureHandling::Fail
                                   : onFailure == "Stop" ? ReadFailureHandling::Stop
                                                         : ReadFailureHandling::KeepValues,
            .solverHeartBeatInterval = whole("Heartbeat Interval"),
            .clientHeartBeatGracePeriod = whole("Client Grace Period")};
}

template <class Linker>
void addLinker(SolverExchangeCntrl& exchange, Linker linker, const std::string& file, std::string handler)
{
    linker.linkerName = FileSystem::Path::getLastToken(file);
    linker.libraries[SolverExchange::thisOperatingSystem] = file;
    exchange.eventHandler.libraryName = linker.linkerName;
    exchange.eventHandler.functorType = OrvixSDK::FunctorType::EventHandler;
    exchange.eventHandler.functorDefinitionName = std::move(handler);
    exchange.linkers.linkers.push_back(SolverExchange::Linkers::Family::make(std::move(linker)));
}

int logLevelOf(const Entity& link)
{
    using namespace SolverExchange::LogLevel;
    const std::string level = choiceOf(link, "Log Level");
    return level == "Events" ? Info : level == "Messages" ? Message : level == "Warnings" ? Warning : Error;
}

void planLink(const Part& part, CasePlan& plan)
{
    const Entity& link = part.getEntity();
    const std::string partner = choiceOf(link, "Exchange With");
    require(partner != "Library" || (link["Library File"].isDefined() && link["Event Handler"].isDefined()),
            "it needs a Library File and an Event Handler.");
    require(partner != "CSV Files" || choiceOf(link, "Exchange At") == "Iteration Start" || plan.isTransient(),
            "it exchanges at time steps, but the solve is steady.");
}

void buildLink(const Part& part, CaseAssembly& assembly)
{
    const Entity& link = part.getEntity();
    if (!isOn(link))
        return;
    SolverExchangeCntrl& exchange = assembly.project().GetSolverExchange();
    exchange.active = true;
    exchange.logLevel = logLevelOf(link);
    if (choiceOf(link, "Exchange With") == "Library") {
        const std::string named = link.text("Library File"), beside = link.resolvePath(named);
        addLinker(exchange, LinkerUserDefinedDLL(), FileSystem::File::exists(beside) ? beside : named,
                  link.text("Event Handler"));
    } else {
        LinkerCSVEventHandler linker;
        linker.exchangeSettings = csvSettings(link);
        addLinker(exchange, linker, exchangeLibraryFileName(SolverExchange::thisOperatingSystem),
                  SolverExchange::CSV::eventHandlerName);
    }
    addSolutionControl(link, assembly);
}

// ---- The values

Transformations::Family::Storage transformationOf(const Entity& value)
{
    using namespace Transformations;
    const auto scaling = value.optionalNumber("Scaling"), offset = value.optionalNumber("Offset");
    const auto exponent = value.optionalNumber("Exponent");
    const auto scaled = [&](auto transformation) {
        transformation.scaling = static_cast<float>(scaling.value_or(1));
        transformation.offset = static_cast<float>(offset.value_or(0));
        return Family::make(transformation);
    };
    if (value["Transformation Curve"].isDefined()) {
        require(!scaling && !offset && !exponent, "it has a Transformation Curve and a formula too.");
        CurveTransformation curve;
        for (const auto [x, y] : value.curve("Transformation Curve"))
            curve.points.push_back({static_cast<float>(x), static_cast<float>(y)});
        return Family::make(curve);
    }
    if (exponent) {
        PowerLawTransformation law;
        law.power = static_cast<float>(*exponent);
        return scaled(law);
    }
    return scaling || offset ? scaled(SimpleScalingTransformation()) : Family::Storage();
}

/// Ties one quantity of an object to the object's entity in the exchange.
class ValueBuilder {
public:
    ValueBuilder(const Entity& valueEntity, const Entity& objectEntity, Region& objectRegion, CaseAssembly& theCase)
        : value(valueEntity), object(objectEntity), region(objectRegion), assembly(theCase)
    {
    }

    void build()
    {
        using Step = void (ValueBuilder::*)();
        static const std::map<std::string, Step> steps = {
            {"Heat Multiplier", &ValueBuilder::addHeatMultiplier},
            {"Flow Multiplier", &ValueBuilder::addFlowMultiplier},
            {"Coolant Temperature Offset", &ValueBuilder::addCoolantOffset},
            {"Coolant Temperature Out", &ValueBuilder::addCoolantOut},
            {"Incoming Air", &ValueBuilder::addIncomingAir},
            {"Controller", &ValueBuilder::addController},
            {"Manual Controller", &ValueBuilder::addController},
            {"Manual Gain", &ValueBuilder::addController},
            {"Sensor Value", &ValueBuilder::addSensor},
            {"Sensor Override", &ValueBuilder::addSensor},
            {"Schedule Factor", &ValueBuilder::addScheduleFactor}};
        const auto step = steps.find(quantity);
        (this->*(step == steps.end() ? &ValueBuilder::addRegionValue : step->second))();
    }

private:
    void requireIt(bool objectHasIt) const
    {
        if (!objectHasIt)
            throw std::runtime_error("its " + object.describe() + " has no " + quantity + " to exchange.");
    }

    float initialValue(double otherwise) const
    {
        return static_cast<float>(value.optionalNumber("Initial Value").value_or(otherwise));
    }

    /// Those that pass the test, at and below the regions of the object and of the servers in it.
    template <class T, class Test>
    std::vector<T*> attributesWhere(Test test) const
    {
        std::vector<Region*> regions;
        region.CollectRegions(regions);
        for (const Entity* server : object.getOwnedChildEntitiesOfType(IT_Equipment_t, true))
            if (Region* own = assembly.regionOf(*server))
                own->CollectRegions(regions);
        std::vector<T*> found;
        for (const Region* part : regions)
            if (T* attribute = part->attribute<T>(); attribute && test(*attribute))
                found.push_back(attribute);
        return found;
    }

    template <class View>
    void addView(const RegionAttribute& attribute, const AttributeReference& reference, View view = {})
    {
        view.regAttrType = attribute.typeCode;
        view.regAttrNumber = attribute.index;
        view.reference = reference;
        exchange.solverDataCollection.push_back(Views::make(std::move(view)));
    }

    /// Returns the index of the value control.
    int addValueControl(double neutral, const std::string& unit = {})
    {
        SolverValueControl view;
        view.transformation = transformationOf(value);
        const float first = initialValue(neutral);
        ValueControl& control = assembly.addAttribute<ValueControl>(region.name);
        control.setting = view.transformation ? view.transformation->product().apply(first) : first;
        require(std::isfinite(control.setting), "its transformation makes no number of its Initial Value.");
        addView(control, addValue(shown, quantity, first, ReadWrite, unit), std::move(view));
        return control.index;
    }

    template <class T>
    void addMultiplier(const std::vector<T*>& multiplied)
    {
        requireIt(!multiplied.empty());
        const int control = addValueControl(1);
        for (T* attribute : multiplied) {
            require(attribute->dllMultiplierIndex < 0,
                    "a cabinet and a server in it cannot both have that multiplier.");
            attribute->setDllMultiplier(control);
        }
    }

    void addHeatMultiplier()
    {
        addMultiplier(attributesWhere<Heat>([](const Heat& heat) { return heat.dataType == HeatDataType::HeatLoad; }));
    }

    void addFlowMultiplier()
    {
        addMultiplier(
            attributesWhere<FixFlow>([](const FixFlow& flow) { return flow.option != FixFlowOption::Coupling; }));
    }

    ACUCooling& waterCoil() const
    {
        auto* coil = region.attribute<ACUCooling>();
        requireIt(coil && coil->maxCoolantFlow > 0);
        return *coil;
    }

    void addCoolantOffset()
    {
        ACUCooling& coil = waterCoil();
        coil.coolantOffsetControl = addValueControl(0, "K");
    }

    void addCoolantOut()
    {
        addValue(shown, quantity, 0.0f, Read, "C");
        addView<SolverACUCooling>(waterCoil(), {shown.entityId});
    }

    void addIncomingAir()
    {
        const auto* air = region.attribute<Environment>();
        const auto temperature = air ? air->initialValueOf(VariableNames::temperature, false) : std::nullopt;
        requireIt(temperature.has_value());
        require(air->entryFor(VariableNames::temperature)->transientCurve < 0,
                "the temperature of its air cannot follow both a schedule and the exchange.");
        addValue(shown, "Incoming Air.Temperature.Temperature", *temperature, ReadWrite, "C");
        if (region.has(RegionAttributeType::FixPressure))
            addValue(shown, "Incoming Air.Pressure.Pressure",
                     air->initialValueOf(VariableNames::pressure, false).value_or(0), ReadWrite, "Pa");
        addView<SolverEnvironment>(*air, {shown.entityId});
    }

    void addController()
    {
        const auto* coil = region.attribute<ACUCooling>();
        Controller* controller = coil ? coil->controller() : nullptr;
        requireIt(controller);
        addValue(shown, "Setpoint", controller->setPoint, ReadWrite, "C");
        addValue(shown, "Dead Band", controller->deadBand, ReadWrite, "K");
        addValue(shown, "Smoothing Factor", controller->smoothingFactor, ReadWrite);
        addValue(shown, "Controller Input", 0.0f, Read, "C");
        addValue(shown, "Controller Error", 0.0f, Read, "K");
        addValue(shown, "Controller Gain", 0.0f);
        addValue(shown, "Controller Output", 0.0f, Read, "%");
        controller->manualUpdate = quantity == "Manual Controller";
        controller->manualGainUpdate = quantity == "Manual Gain";
        // An Initial Value goes into the controller too, so that a change of it counts as an edit of the object.
        if (controller->manualUpdate) {
            controller->currentOutput = initialValue(0) / 100;
            addValue(shown, "Controller Output Override", initialValue(0), ReadWrite, "%");
        }
        if (controller->manualGainUpdate) {
            controller->currentGain = initialValue(0);
            require(controller->currentGain > 0, "it needs a gain above 0 as its Initial Value.");
            addValue(shown, "Controller Gain Override", controller->currentGain, ReadWrite, "K");
            addValue(shown, "Gain Scaling Factor", controller->gainScalingFactor, ReadWrite);
        }
        addView<SolverController>(*controller, {shown.entityId});
    }

    void addSensor()
    {
        requireIt(object.is(Sensor_t));
        Sensor& sensor = sensorOf(object, assembly);
        const std::string unit = sensor.variableName == VariableNames::temperature ? "C" : "m/s";
        addValue(shown, "Sensor Value", 0.0f, Read, unit);
        if (quantity == "Sensor Override") {
            sensor.dataType = SensorDataType::External;
            sensor.currentValue = initialValue(0);
            addValue(shown, quantity, sensor.currentValue, ReadWrite, unit);
        }
        addView<SolverSensor>(sensor, {shown.entityId});
    }

    void addScheduleFactor()
    {
        const auto scheduled = [](const auto& attribute) { return attribute.transientCurve >= 0; };
        const auto heats = attributesWhere<Heat>(scheduled);
        const auto flows = attributesWhere<FixFlow>(scheduled);
        requireIt(!heats.empty() || !flows.empty());
        const int curve = heats.empty() ? flows.front()->transientCurve : heats.front()->transientCurve;
        // The view does not write the current index, so this value is one for all indexes.
        shown.add<Shown::ValueAttribute<float>>(newPath(shown, quantity).back()).valueHolder =
            Shown::Data::Values<float>::make(Shown::Data::SimpleValue<float>());
        addView<SolverCurveControl>(*assembly.project().attributes().find<CurveControl>(curve),
                                    {shown.entityId, {quantity}});
    }

    void addRegionValue()
    {
        using enum RegionAttributeType;
        static const std::map<std::string, std::string> fieldUnits = {
            {"Temperature", "C"}, {"Pressure", "Pa"}, {"Velocity", "m/s"}, {"Humidity", "kg/kg"}};
        static const std::map<std::string, std::string> flowUnits = {
            {"Flow Rate", "m3/s"}, {"Mass Flow Rate", "kg/s"}, {"Open Area", "%"}};
        const bool isField = fieldUnits.contains(quantity);
        const bool passesAir =
            region.asFace() && (region.has(FixFlow) || region.has(FixPressure) || region.has(FaceResistance));
        requireIt(passesAir || (isField && region.asVolume()));
        requireIt(assembly.project().findVariable(isField && quantity != "Velocity" ? quantity : "Pressure"));

        const auto add = [&](auto view) {
            view.regionNumber = region.index;
            view.variables[quantity] =
                addValue(shown, quantity, 0.0f, Read, (isField ? fieldUnits : flowUnits).at(quantity));
            exchange.solverDataCollection.push_back(Views::make(view));
        };
        passesAir ? add(SolverFaceRegion()) : add(SolverVolumeRegion());
    }

    const Entity& value;
    const Entity& object;
    Region& region;
    CaseAssembly& assembly;
    const std::string quantity = choiceOf(value, "Quantity");
    SolverExchangeCntrl& exchange = assembly.project().GetSolverExchange();
    Shown::Entity& shown = entityFor(object, exchange.entities);
};

void planValue(const Part& part, CasePlan&)
{
    require(part.getEntity().link("ObjectLink").getEntity(), "it has no ObjectLink.");
    transformationOf(part.getEntity());
}

void buildValue(const Part& part, CaseAssembly& assembly)
{
    const Entity& value = part.getEntity();
    if (!isOn(*value.getOwnerEntity()))
        return;
    const Entity& object = *value.link("ObjectLink").getEntity();
    Region* region = assembly.regionOf(object);
    if (!region)
        throw std::runtime_error("its " + object.describe() + " is no object of its own in the grid.");
    ValueBuilder(value, object, *region, assembly).build();
}

/// Those of the solution control are settings of a run, and come from the model every time.
void keepSteeredValues(const Shown::EntityCollection& earlier, const Shown::EntityCollection& now)
{
    now.walk([&](Shown::Attribute& value) {
        const Shown::Entity* owner = value.getOwningEntity();
        if (value.accessType != ReadWrite || owner->typeName == Paths::entity)
            return;
        AttributeReference old{owner->entityId, value.getPath(true)};
        old.resolve(earlier);
        if (!old.resolved)
            return;
        // A view may publish the model's value over the initial one.
        for (const int index : {ValueIndex::Initial, ValueIndex::Current})
            value.setFloat(old.resolved->getFloat(ValueIndex::Current, false), {}, index, false);
    });
}

} // namespace

bool hasSolverExchange(const Entity& root)
{
    return std::ranges::any_of(root.getOwnedChildEntitiesOfType(exchangeType, false),
                               [](const Entity* link) { return isOn(*link); });
}

void continueSolverExchange(Project& project, const ProjectData::ProjectStore& earlier)
{
    SolverExchangeCntrl& now = project.GetSolverExchange();
    if (!now.active)
        return;
    Project earlierProject(earlier);
    SolverExchangeCntrl& old = earlierProject.GetSolverExchange();
    old.readFile(earlier.getFileName(SolverExchangeCntrl::fileSuffix));
    if (old.eventHandler.libraryName != now.eventHandler.libraryName ||
        old.eventHandler.functorDefinitionName != now.eventHandler.functorDefinitionName)
        return;
    now.eventHandler.functorState = old.eventHandler.functorState;
    if (project.settings().continueFromOldSolutionData)
        keepSteeredValues(old.entities, now.entities);
}

Translators solverExchangeTranslators()
{
    return {{.type = exchangeType, .plan = planLink, .build = buildLink},
            {.type = valueType, .plan = planValue, .build = buildValue}};
}

} // namespace CFDGenerator
