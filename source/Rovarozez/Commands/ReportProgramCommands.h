#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

// The commands that hand their work to the report program Ostrevan: pictures, plots, charts, drawings and reports.

namespace CommandProcessor {

/// What the members of the family differ in.
struct ReportProgramRole {
    const char* fileKey;       ///< the option that names the output file
    const char* missingFile;   ///< the error when it is missing
    const char* folderFailure; ///< the error when its folder cannot be made; null to leave that to Ostrevan
    const char* optionsStem;   ///< of the options file
    const char* fileArgument;
    const char* optionsArgument;
    const char* startMessage;
    bool drawing = false; ///< completed with "fileFormat", not "imageFormat"
    bool chart = false;   ///< room models only; its checks all run before it fails
};

/// Checks its options, writes them to an options file and runs Ostrevan on the model file, which it unloads first.
class ReportProgramCommand : public ModelCommand {
public:
    ReportProgramCommand(std::string name, const QJsonObject& options, const ReportProgramRole& role)
        : ModelCommand(std::move(name), options), role_(role)
    {
    }
    std::vector<std::string> outputFiles() const override;

    /// The output file, its extension completed: ".png" unless the name has a picture's, or the drawing's format.
    std::string outputFileOption() const;

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;

    const ReportProgramRole& role_;
};

/// A class of the family with its role.
template <class T>
class ReportProgramMember : public ReportProgramCommand {
public:
    explicit ReportProgramMember(const QJsonObject& options) : ReportProgramCommand(T::commandName, options, T::role) {}
    std::unique_ptr<Command> create(const QJsonObject& options) const override { return std::make_unique<T>(options); }
};

#define REPORT_PROGRAM_COMMAND(Class, Name)                                                                            \
    class Class final : public ReportProgramMember<Class> {                                                            \
    public:                                                                                                            \
        using ReportProgramMember::ReportProgramMember;                                                                \
        static constexpr const char* commandName = Name;                                                               \
        static const ReportProgramRole role;                                                                           \
    }

/// A chart of a monitored value's history.
REPORT_PROGRAM_COMMAND(ExportChartCommand, "Export Chart");
/// Pictures of the model's parts from the views asked for.
REPORT_PROGRAM_COMMAND(ExportImageCommand, "Export Image");
/// A solved field on a plane, with its colour scale.
REPORT_PROGRAM_COMMAND(GenerateResultPlanePlotCommand, "Generate Result Plane Plot");
/// Stream lines over the plan of the model.
REPORT_PROGRAM_COMMAND(GenerateStreamlinePlotCommand, "Generate Streamline Plot");
/// The plan of the model as a drawing.
REPORT_PROGRAM_COMMAND(ExportCADDrawingCommand, "Export CAD Drawing");

#undef REPORT_PROGRAM_COMMAND

/// A report of the model from a report definition: a web page, or folders of pictures or tables.
class GenerateReportCommand final : public Creatable<GenerateReportCommand, ModelCommand> {
public:
    explicit GenerateReportCommand(const QJsonObject& options) : Creatable("Generate Report", options) {}
    std::vector<std::string> outputFiles() const override;

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    std::string outputType() const;
    std::string reportFolder() const;
    std::string reportFile() const;
    /// The command's own model file, or that of the model command before it.
    std::string modelFile() const;
    /// Files an HTML report under the store's version of the model, when a store command of the run downloaded it.
    bool uploadToModelStore(const std::string& model, const std::string& type, const std::string& file,
                            CommandResult& result) const;
};

} // namespace CommandProcessor
