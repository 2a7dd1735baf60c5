#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/FieldFile.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace Ventrix {
namespace {

constexpr const char* errorFieldMismatch = "Error fields do not match variables!\n";

/// The error-field file: a count, then that many times a variable's position and its record. The text form starts
/// with the line "Fields " and the count, as a text field file does, and gives each position a line of its own.
void readErrorFieldFile(const std::string& path, bool binary, std::span<Variable* const> variables,
                        const NameSet* names)
{
    std::unique_ptr<std::istream> file;
    if (binary)
        file = std::make_unique<FileSystem::KvifstreamBinary>(path);
    else
        file = std::make_unique<FileSystem::Kvifstream>(path);
    std::istream& in = *file;
    if (!in)
        throw std::runtime_error("Failed to open error fields file!\n");

    const auto readIntBelow = [&](std::ptrdiff_t limit) {
        std::optional<std::int32_t> value;
        if (binary) {
            if (std::int32_t word = 0; CustomStreams::readBinary(in, word))
                value = word;
        } else {
            value = Utilities::parseLeadingNumber<std::int32_t>(CustomStreams::readLine(in));
        }
        if (!value || *value < 0 || *value >= limit)
            throw std::runtime_error(errorFieldMismatch);
        return *value;
    };
    std::optional<int> count;
    if (binary)
        count = readIntBelow(std::ssize(variables) + 1);
    else
        count = readFieldCountLine(in);
    if (!count || *count < 0 || *count > std::ssize(variables))
        throw std::runtime_error(errorFieldMismatch);

    FieldFileLayout layout;
    for (int left = *count; left > 0; --left) {
        Variable& variable = *variables[readIntBelow(std::ssize(variables))];
        const bool listed = isListed(names, variable.name);
        if (binary && listed)
            variable.readErrorField(in, layout);
        else if (binary)
            Variable::skipErrorField(in, layout);
        else if (listed)
            variable.readErrorFieldText(in);
        else
            variable.skipErrorFieldText(in);
    }
}

} // namespace

std::string FieldFileKind::path(const ProjectData::ProjectStore& store, int step) const
{
    if (extension.empty() || step < steadyStep || (step >= 0 && !perStep))
        return {};
    return store.getIndexedFileName(step, extension);
}

void VariableStore::warn(const std::string& text) const
{
    if (reportWarning)
        reportWarning(text);
    else
        std::cerr << text;
}

// ---- One file

void VariableStore::readFile(const FieldFile& file, int step, const NameSet* names, bool countAlways)
{
    const auto isWanted = [=](const Variable* variable) { return isListed(names, variable->name); };
    if (!names || std::ranges::any_of(file.variables, isWanted)) {
        binaryFormat = isBinaryFieldFile(file.path).value_or(binaryFormat);
        binaryFormat ? file.readBinary(step, names, countAlways) : file.readText(step, names);
    }
    lastReadStep = step;
    setNamesRead(names);
}

void VariableStore::writeFile(const ProjectStore& store, const FieldFile& file) const
{
    // A field that is not stored may well be empty: a read leaves it so.
    const auto isReady = [](const Variable* variable) { return variable->hasField() || !variable->storeField; };
    if (file.path.empty() || file.variables.empty() || !std::ranges::all_of(file.variables, isReady))
        return;
    binaryFormat ? file.writeBinary(compressedFields, store.getFileName("solverlog")) : file.writeText();
}

// ---- The main file

void VariableStore::readFields(const ProjectStore& store, int step, const NameSet* names, bool countAlways)
{
    const auto read = [&](int record) {
        readFile({fieldFile.path(store, record), variables, extraValue}, record, names, countAlways);
    };
    readErrors.clear();
    step = stepToRead(step);
    try {
        read(step);
        return;
    } catch (const std::runtime_error& error) {
        readErrors += error.what();
        if (step < 0) {
            setNamesRead(nullptr);
            if (rethrowsReadErrors())
                throw;
            return;
        }
    }
    read(steadyStep);
    // A run that starts from the steady fields in place of those of its step is told so: taken silently, a lost step
    // file would look like a result of that step.
    if (storesStepFields())
        warn(name + ": the fields of time step " + std::to_string(step) +
             " could not be read, so the steady fields are used. " + readErrors);
}

void VariableStore::writeFields(const ProjectStore& store, int step)
{
    if (step < 0 || storesStepFields())
        writeFile(store, {fieldFile.path(store, step), variables, extraValue});
}

bool VariableStore::stepFileExists(const ProjectStore& store, int step) const
{
    const int wanted = step >= 0 ? step : std::max(currentStep, steadyStep);
    return fieldFile.perStep && FileSystem::File::exists(fieldFile.path(store, wanted));
}

void VariableStore::copyFile(const FieldFileKind& file, const ProjectStore& from, const ProjectStore& to, int step,
                             std::ostream& log)
{
    const std::string source = file.path(from, step), target = file.path(to, step);
    if (source.empty() || !FileSystem::File::exists(source))
        return;
    log << "    Copying " << source << "\n         to " << target << '\n';
    // A copy that fails is reported, where it once went unnoticed and left the target without the fields it was
    // said to hold.
    if (source != target && !FileSystem::File::copyFile(source, target))
        throw std::runtime_error("Failed to copy " + source + " to " + target + "!\n");
}

void VariableStore::copyFieldFiles(const ProjectStore& from, const ProjectStore& to, int step, std::ostream& log) const
{
    copyFile(fieldFile, from, to, step, log);
}

// ---- Auxiliary files

void VariableStore::readAuxiliaryFields(const ProjectStore& store, int step, const NameSet* names)
{
    readErrors.clear();
    step = stepToRead(step);
    for (const AuxiliaryContainer& container : auxiliaryContainers) {
        const FieldFile file{container.file.path(store, step), container.variables};
        if (file.path.empty())
            continue;
        try {
            readFile(file, step, names, false);
        } catch (const std::runtime_error& error) {
            readErrors += error.what();
            setNamesRead(nullptr);
        }
    }
}

void VariableStore::writeAuxiliaryFields(const ProjectStore& store, int step, const NameSet* names)
{
    for (const AuxiliaryContainer& container : auxiliaryContainers) {
        // A container goes into its file whole: the reader refuses a part of it.
        const auto isWanted = [=](const Variable* variable) { return isListed(names, variable->name); };
        if (std::ranges::any_of(container.variables, isWanted))
            writeFile(store, {container.file.path(store, step), container.variables});
    }
}

void VariableStore::readAuxiliaryField(const ProjectStore& store, int step, const std::string& variableName,
                                       const NameSet* names)
{
    if (const NameSet only{variableName}; isListed(names, variableName))
        readAuxiliaryFields(store, step, &only);
}

void VariableStore::writeAuxiliaryField(const ProjectStore& store, int step, const std::string& variableName)
{
    const NameSet only{variableName};
    writeAuxiliaryFields(store, step, &only);
}

// ---- Error fields

void VariableStore::readErrorFields(const ProjectStore& store, const NameSet* names)
{
    readErrors.clear();
    const std::string path = errorFieldFile.path(store, steadyStep);
    if (path.empty())
        return;
    try {
        binaryFormat = isBinaryFieldFile(path).value_or(binaryFormat);
        readErrorFieldFile(path, binaryFormat, variables, names);
        setNamesRead(names);
    } catch (const std::runtime_error& error) {
        readErrors += error.what();
        setNamesRead(nullptr);
    }
}

void VariableStore::passOverErrorFields(const std::string& message)
{
    readErrors = message;
    setNamesRead(nullptr);
}

void VariableStore::writeErrorFields(const ProjectStore& store)
{
    const std::string path = errorFieldFile.path(store, steadyStep);
    if (path.empty())
        return;
    // A failed write is thrown, not dropped: the callers warn of it (and the run stops when the old file cannot be
    // removed). The error fields of an earlier write belong to other fields, and a reader would take them for those
    // of these.
    const auto fail = [&](const std::string& message) {
        if (FileSystem::File::remove(path) || FileSystem::File::isDirectory(path))
            throw std::runtime_error(message);
        throw StaleErrorFields(
            message + "The error fields of an earlier run could not be removed from " + path + ".\n", path);
    };
    FileSystem::OutputFile out(path);
    if (!out)
        fail("Failed to open error field output file!\n");

    const auto hasErrorField = [](const Variable* variable) { return !variable->errorField.empty(); };
    const auto count = static_cast<std::int32_t>(std::ranges::count_if(variables, hasErrorField));
    // A store of text files keeps its error fields in text as well. Refused, as a store once did, and the refusal
    // dropped, the error fields of every text run would be lost without a word.
    if (binaryFormat)
        CustomStreams::writeBinary(out, count);
    else
        out << "Fields " << count << '\n';
    for (std::int32_t i = 0; i < std::ssize(variables); ++i) {
        if (!hasErrorField(variables[i]))
            continue;
        if (binaryFormat) {
            CustomStreams::writeBinary(out, i);
            variables[i]->writeErrorField(out, compressedFields);
        } else {
            out << i << '\n';
            variables[i]->writeErrorFieldText(out);
        }
    }
    if (!out.tryCommit()) {
        const std::string reason = out.failureReason();
        fail("Failed to write file " + path + "!" + (reason.empty() ? reason : ' ' + reason) + '\n');
    }
}

} // namespace Ventrix
