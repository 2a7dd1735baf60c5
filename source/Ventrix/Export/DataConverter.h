#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ventrix {

class ModelContext;

/// Writes results in the format of an outside tool.
class DataConverter {
public:
    /// The step number of the steady solution, or of the last state of a transient run.
    static constexpr int finalResult = -1;

    virtual ~DataConverter() = default;
    virtual std::string_view name() const = 0;

    /// The lines that follow the converter's name in the project file.
    virtual void readSettings(std::istream&) {}
    virtual void writeSettings(std::ostream&) const {}

    /// Exports the result that the model holds; `time` is in s.
    virtual void convert(ModelContext& model, int step, double time) = 0;
    /// Ties the exported time steps together.
    virtual void writeSeries(ModelContext&) {}

    /// The files' path without its ending; when empty they go into the store.
    std::string outputBase;

    /// Writes the file aside and puts it in place. When that fails, it removes the file that an earlier solve exported
    /// there, which would pass for this one's, and throws with the file's name.
    static void writeFile(const std::string& path, const std::function<void(std::ostream&)>& write);
    /// The same, but throws `error` when the file cannot even be made.
    static void writeOrThrow(const std::string& path, const char* error,
                             const std::function<void(std::ostream&)>& write);

protected:
    std::string outputPath(const ModelContext& model, int step, std::string_view suffix) const;
    std::string outputFolder(const ModelContext& model) const;
    /// Throws with the name of the format.
    static void makeEmptyFolder(const std::string& folder, std::string_view format);
};

/// Null unless `name` is exactly "VTK", "VTM" or "FVP".
std::unique_ptr<DataConverter> createDataConverter(std::string_view name);

/// The exports that a project asks for.
class DataConverterList {
public:
    /// Gives a model that holds the results of a stored step. It must leave the final result as it is.
    using StepLoader = std::function<ModelContext&(int step)>;

    /// Null, with nothing added, for an unknown name.
    DataConverter* add(std::string_view name);
    const std::vector<std::unique_ptr<DataConverter>>& converters() const { return converters_; }

    /// The optional "External Format Data" block of the project file.
    void read(std::istream& stream);
    void write(std::ostream& stream) const;

    /// Exports the final result and then every stored time step. The ranks of a parallel run export nothing.
    void convertAll(ModelContext& model, const StepLoader& loadStep, const std::string& outputBase = {});

private:
    std::vector<std::unique_ptr<DataConverter>> converters_;
};

} // namespace Ventrix
