#pragma once

#include "Ventrix/Variables/FieldRecords.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ProjectData {
class ProjectStore;
}

namespace Ventrix {

class Variable;
struct FieldFile;

/// A failed write of error fields that left those of an earlier write in their place. It is not a `runtime_error`: a
/// run that does without its error fields cannot go on as if they were missing.
class StaleErrorFields : public std::exception {
public:
    StaleErrorFields(std::string message, std::string path) : message_(std::move(message)), path_(std::move(path)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    /// The file that still holds the earlier error fields.
    const std::string& path() const { return path_; }

private:
    std::string message_;
    std::string path_;
};

/// A filter of variable names. Functions take a pointer to one: null means every variable.
using NameSet = std::set<std::string, std::less<>>;

inline bool isListed(const NameSet* names, std::string_view name)
{
    return !names || names->contains(name);
}

enum class VariableReadType { FieldsAndErrors = 0, Fields = 1, Errors = 2 };

/// Names a family of field files in the store directory.
struct FieldFileKind {
    std::string extension; ///< "fields"; empty: there is no such file
    bool perStep = true;   ///< false: only a steady file is kept

    /// The path for `steadyStep` or a time step; empty when there is no such file.
    std::string path(const ProjectData::ProjectStore& store, int step) const;
};

/// Variables, owned elsewhere, that go into a field file of their own.
struct AuxiliaryContainer {
    std::vector<Variable*> variables;
    FieldFileKind file;
};

struct CompareResult {
    bool ok = true;
    std::string message;
};

/// Base of every object that keeps a group of variables in field files. It owns none of the variables.
class VariableStore {
public:
    using ProjectStore = ProjectData::ProjectStore;

    std::string name;
    std::vector<Variable*> variables; ///< those of the main field file, in its order
    std::vector<AuxiliaryContainer> auxiliaryContainers;
    FieldFileKind fieldFile;
    FieldFileKind errorFieldFile;
    float* extraValue = nullptr; ///< kept after the records of the main field file
    int lastReadStep = noRecord;
    int currentStep = noRecord;       ///< when a time step, it serves requests for the steady fields
    std::optional<NameSet> namesRead; ///< the filter of the last read
    std::string readErrors;           ///< what went wrong in the last read
    bool binaryFormat = true;         ///< follows the file last read
    bool compressedFields = false;    ///< one byte a value
    /// Told when a time step is served from the steady file. While unset, the text goes to the standard error.
    std::function<void(std::string_view)> reportWarning;

    VariableStore(std::string storeName, FieldFileKind file);
    VariableStore(const VariableStore&) = delete;
    VariableStore& operator=(const VariableStore&) = delete;
    virtual ~VariableStore();

    /// Whether a failed read of the steady main file is thrown, beside being kept in `readErrors`.
    virtual bool rethrowsReadErrors() const = 0;
    virtual bool storesStepFields() const = 0;

    // Files. A write replaces a file only with a whole new one, or throws.
    virtual void readAllFields(const ProjectStore& store, int step, const NameSet* names = nullptr) = 0;
    virtual void writeFields(const ProjectStore& store, int step);
    void readAuxiliaryFields(const ProjectStore& store, int step, const NameSet* names = nullptr);
    void writeAuxiliaryFields(const ProjectStore& store, int step, const NameSet* names = nullptr);
    void readAuxiliaryField(const ProjectStore& store, int step, const std::string& variableName,
                            const NameSet* names = nullptr);
    void writeAuxiliaryField(const ProjectStore& store, int step, const std::string& variableName);
    void readErrorFields(const ProjectStore& store, const NameSet* names = nullptr);
    /// Reads none, as a read that failed with the message would.
    void passOverErrorFields(const std::string& message);
    /// A failed write removes the file that was there; throws `StaleErrorFields` when that cannot be done.
    void writeErrorFields(const ProjectStore& store);
    virtual void afterFieldsRead(float /*density*/) {}
    virtual void copyFieldFiles(const ProjectStore& from, const ProjectStore& to, int step, std::ostream& log) const;
    bool stepFileExists(const ProjectStore& store, int step) const;
    /// With `countOnce` a velocity component counts as one array, not two.
    std::uint64_t estimateFieldBytes(std::uint64_t cells, int steps, bool countOnce) const;

    // What is still to be read
    virtual bool needsRead(const NameSet* names, int step, VariableReadType type);
    bool needsFieldRead(const NameSet* names, int step);
    bool isLoaded(int step) { return !needsFieldRead(nullptr, step); }
    void setNamesRead(const NameSet* names);

    // Auxiliary containers. A variable is held by at most one.
    void addAuxiliaryContainer(std::vector<Variable*> members, FieldFileKind file);
    void addAuxiliaryVariable(Variable* variable, FieldFileKind file);
    void removeAuxiliaryVariable(const Variable* variable);
    bool isAuxiliary(const Variable* variable) const;
    /// The main variables, then those of the containers.
    std::vector<Variable*> mainAndAuxiliaryVariables() const;

    // Statistics. The first two are collective.
    void computeMinMax();
    void updateSummary();
    bool readSummary(std::istream& in, int version);
    void writeSummary(std::ostream& out) const;

    // Comparison
    CompareResult compareFields(const VariableStore& other) const;
    CompareResult compareFieldsWithinTolerance(const VariableStore& other, float tolerance, float& maxDifference,
                                               const NameSet& excludedNames, bool withLocation,
                                               std::string_view suffix) const;

    /// The names of the records of a settings text: its lines indented by exactly two blanks.
    static std::vector<std::string> readVariableNames(std::istream& in);

protected:
    /// Collects the comparisons of pairs of variables.
    struct Comparison {
        float tolerance;
        bool withLocation;
        float& maxDifference;
        CompareResult result;

        /// `difference` stands when the variables report none.
        void add(const Variable& own, const Variable& theirs, std::string_view prefix, float difference);
    };

    /// Reads the main field file; a time step that cannot be read falls back to the steady file.
    /// `countAlways`: even a binary file without a header starts with the number of records.
    void readFields(const ProjectStore& store, int step, const NameSet* names, bool countAlways);
    static void copyFile(const FieldFileKind& file, const ProjectStore& from, const ProjectStore& to, int step,
                         std::ostream& log);

private:
    void warn(const std::string& text) const;
    int stepToRead(int step) const { return step == steadyStep && currentStep >= 0 ? currentStep : step; }
    bool anyNeedsReading(std::span<Variable* const> list, const NameSet* names, int step) const;
    void readFile(const FieldFile& file, int step, const NameSet* names, bool countAlways);
    void writeFile(const ProjectStore& store, const FieldFile& file) const;
};

} // namespace Ventrix
