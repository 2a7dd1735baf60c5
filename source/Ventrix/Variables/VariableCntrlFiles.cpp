#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Variables/FieldFile.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>

namespace Ventrix {
namespace {

using namespace CustomStreams;

constexpr const char* otherSizeError = "Error reading other field size!\n";
constexpr const char* otherValueError = "Error reading other field value!\n";

// A count or a value that cannot be read is refused, in both forms: a file cut short would otherwise give a
// component no second values, or a part of them, and the run would start from them as if they were whole.
void readOtherValuesBinary(std::istream& in, std::vector<float>& values)
{
    std::int32_t count = 0;
    if (!readBinary(in, count))
        throw std::runtime_error(otherSizeError);
    if (!readBinaryArray(in, values, count))
        throw std::runtime_error(otherValueError);
}

void readOtherValuesText(std::istream& in, std::vector<float>& values)
{
    const std::optional<int> count = Utilities::parseLeadingNumber<int>(readLine(in));
    if (!count || *count < 0 || !canHold(in, *count))
        throw std::runtime_error(otherSizeError);
    values.resize(*count);
    for (float& value : values) {
        const std::optional<float> parsed = Utilities::parseLeadingNumber<float>(readLine(in));
        if (!parsed)
            throw std::runtime_error(otherValueError);
        value = *parsed;
    }
}

void readOtherFieldsFile(const std::string& path, bool binary, std::span<VelocityComponent* const> components)
{
    FileSystem::KvifstreamBinary in(path);
    if (!in)
        throw std::runtime_error("Failed to open input file for other fields!\n");
    if (!binary) {
        const std::optional<int> count = readFieldCountLine(in);
        if (!count)
            throw std::runtime_error("Error reading number of fields!\n");
        if (*count != 3)
            throw std::runtime_error("Number of other fields reported as " + std::to_string(*count) +
                                     " rather than 3!\n");
    }
    for (VelocityComponent* component : components)
        (binary ? readOtherValuesBinary : readOtherValuesText)(in, component->otherValues);
}

} // namespace

// ---- The variables file

void VariableCntrl::readAttributes(std::istream& in)
{
    const StreamMark start(in);
    const std::vector<std::string> names = readVariableNames(in);
    start.rewind();

    const std::optional<int> count = readFieldCountLine(in);
    if (!count)
        throw std::runtime_error("Error reading number of variables!\n");
    if (*count != std::ssize(names))
        throw std::runtime_error("Inconsistency between recorded number of variables and number of variable names!\n");
    for (const std::string& variableName : names) {
        std::unique_ptr<Variable> variable = createVariable(variableName);
        variable->readSettings(in);
        registerVariable(std::move(variable));
    }
}

void VariableCntrl::writeAttributes(std::ostream& out) const
{
    out << "Variables " << variables.size() << '\n';
    for (const Variable* variable : variables)
        variable->writeSettings(out);
}

void VariableCntrl::readAttributesFile(const std::string& path)
{
    deleteVariables();
    FileSystem::InputFile in(path);
    if (!in)
        throw std::runtime_error("Failed to open input file for variable attributes!\n");
    readAttributes(in);
    // A model with flow has all three components, and one without has none. A file with one or two of them is refused
    // here, where the momentum equations, which take all three as given, would otherwise reach for the missing one.
    if (const auto missing = std::ranges::count(velocity, nullptr); missing != 0 && missing != std::ssize(velocity))
        throw std::runtime_error("The variables lack a velocity component!\n");
}

void VariableCntrl::writeAttributesFile(const std::string& path, bool zipped) const
{
    FileSystem::OutputFile out(path, FileSystem::OutputFile::zippedIf(zipped));
    if (!out)
        throw std::runtime_error("Failed to open output file for variable attributes!\n");
    writeAttributes(out);
    out.commit();
}

// ---- Fields

void VariableCntrl::readAllFields(const ProjectStore& store, int step, const NameSet* names)
{
    readFields(store, step, names, true);
    if (storeMomentumFields)
        readOtherFields(store, names);
}

void VariableCntrl::writeFields(const ProjectStore& store, int step)
{
    VariableStore::writeFields(store, step);
    if (storeMomentumFields)
        writeOtherFields(otherFieldsFile.path(store, step));
}

void VariableCntrl::copyFieldFiles(const ProjectStore& from, const ProjectStore& to, int step, std::ostream& log) const
{
    VariableStore::copyFieldFiles(from, to, step, log);
    copyFile(otherFieldsFile, from, to, step, log);
}

bool VariableCntrl::needsRead(const NameSet* names, int step, VariableReadType type)
{
    const auto lacksErrorField = [=](const Variable* v) { return names->contains(v->name) && v->errorField.empty(); };
    return VariableStore::needsRead(names, step, type) ||
           (names && type != VariableReadType::Fields && std::ranges::any_of(variables, lacksErrorField));
}

void VariableCntrl::afterFieldsRead(float fallbackDensity)
{
    int componentsRead = 0;
    for (Variable* variable : variables)
        if ((!namesRead || namesRead->contains(variable->name)) && !variable->needsReading(lastReadStep)) {
            variable->refreshAfterFieldRead(fallbackDensity);
            componentsRead += variable->isVelocityComponent();
        }
    if (componentsRead == 3) {
        updateCellVelocities();
        velocityMagnitude.loadedRecord = lastReadStep;
    }
}

// ---- The other-fields file

std::vector<VelocityComponent*> VariableCntrl::velocityComponentsInListOrder() const
{
    std::vector<VelocityComponent*> components;
    for (Variable* variable : variables)
        if (auto* component = dynamic_cast<VelocityComponent*>(variable))
            components.push_back(component);
    return components;
}

void VariableCntrl::readOtherFields(const ProjectStore& store, const NameSet* names)
{
    const auto isNamed = [=](std::string_view component) { return names->contains(component); };
    if (names && !names->empty() && !std::ranges::all_of(VariableNames::velocity, isNamed))
        return;
    const std::string path = otherFieldsFile.path(store, lastReadStep);
    const std::vector<VelocityComponent*> components = velocityComponentsInListOrder();
    if (path.empty() || components.empty())
        return;
    try {
        readOtherFieldsFile(path, isBinaryFieldFile(path).value_or(binaryFormat), components);
    } catch (const std::runtime_error& error) {
        readErrors += error.what();
        throw;
    }
}

void VariableCntrl::writeOtherFields(const std::string& path) const
{
    const std::vector<VelocityComponent*> components = velocityComponentsInListOrder();
    const auto isLoaded = [](const Variable* component) { return component->hasField(); };
    // Components that hold no values yet leave no file, which would only read back as empty ones. A text file of
    // other than three components is refused before it is opened, so that no file is left that its reader refuses.
    if (path.empty() || std::ranges::none_of(components, isLoaded))
        return;
    if (!binaryFormat && components.size() != 3)
        throw std::runtime_error(std::to_string(components.size()) + " other fields written, instead of 3!\n");

    FileSystem::OutputFile out(path);
    if (!out)
        throw std::runtime_error("Failed to open output file for other fields!\n");
    if (!binaryFormat)
        out << "Fields 3\n";
    for (const VelocityComponent* component : components) {
        const std::vector<float>& values = component->otherValues;
        if (binaryFormat) {
            writeBinary(out, static_cast<std::int32_t>(values.size()));
            writeBinaryArray(out, values);
        } else {
            out << values.size() << '\n';
            for (const float value : values)
                out << Utilities::toText(value) << '\n';
        }
    }
    out.commit();
}

// ---- The cell-velocity file

void VariableCntrl::readCellVelocities(const std::string& path)
{
    FileSystem::KvifstreamBinary in(path);
    if (!in)
        throw std::runtime_error("Failed to open cell velocity input file!\n");
    FieldFileLayout layout{.version = readStoreHeader(in)};
    if (layout.version > 0)
        in.ignore(sizeof(std::int32_t)); // the count
    for (Variable& component : cellVelocity) {
        component.loadedRecord = noRecord; // a copy of a staggered component carries that one's record
        component.readFieldBinary(in, layout, steadyStep);
    }
    prepareVelocityMagnitude();
    velocityMagnitude.resize(cellVelocity[0].fieldSize());
}

void VariableCntrl::writeCellVelocities(const std::string& path, bool compressed) const
{
    FileSystem::OutputFile out(path);
    if (!out)
        throw std::runtime_error("Failed to open cell velocity output file!\n");
    writeStoreHeader(out);
    writeBinary(out, static_cast<std::int32_t>(cellVelocity.size()));
    for (const Variable& component : cellVelocity)
        component.writeFieldBinary(out, compressed, Quantisation::Equalised);
    out.commit();
}

} // namespace Ventrix
