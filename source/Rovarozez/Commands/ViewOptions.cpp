#include "Rovarozez/Commands/ViewOptions.h"

#include "Rovarozez/Commands/Command.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace CommandProcessor {

namespace {

constexpr std::array<std::string_view, 9> viewNames = {"Front", "Left Side", "Right Side", "Back",  "Underneath",
                                                       "Above", "3D",        "Isometric",  "Camera"};
constexpr std::array<std::string_view, 8> isometricNames = {"TopFrontRight",   "TopBackLeft",      "TopBackRight",
                                                            "BottomFrontLeft", "BottomFrontRight", "BottomBackLeft",
                                                            "BottomBackRight", "TopFrontLeft"};

void insertBeforeExtension(std::string& name, const std::string& part)
{
    if (part.empty())
        return;
    const std::size_t dot = name.rfind('.');
    name.insert(dot == std::string::npos ? name.size() : dot, "_" + part);
}

} // namespace

bool readTimeSteps(const QJsonObject& options, std::vector<double>& steps)
{
    if (options.contains("timeSteps"))
        for (const QJsonValue step : elementsOf(options["timeSteps"]))
            steps.push_back(step.toDouble());
    if (!steps.empty())
        return true;
    steps.push_back(0);
    return false;
}

bool readIsometricViewNames(const QJsonObject& options, std::vector<std::string>& views)
{
    if (!options.contains("isometricViewOptions"))
        return false;
    for (const QJsonValue element : elementsOf(options["isometricViewOptions"])) {
        const std::string name = textOf(element);
        if (std::ranges::find(isometricNames, name) == isometricNames.end())
            return false;
        views.push_back(name);
    }
    return true;
}

bool readViewNames(const QJsonObject& options, std::vector<std::string>& views)
{
    if (!options.contains("viewFrom"))
        return true;
    for (const QJsonValue element : elementsOf(options["viewFrom"])) {
        const std::string name = textOf(element);
        if (std::ranges::find(viewNames, name) == viewNames.end())
            return false;
        if (name != "Isometric")
            views.push_back(name);
        else if (!readIsometricViewNames(options, views))
            views.push_back(name);
    }
    return true;
}

std::string makeImageFileName(const std::string& name, const std::string& view, const std::string& timeStep)
{
    std::string result = name;
    insertBeforeExtension(result, timeStep);
    insertBeforeExtension(result, view);
    return result;
}

std::vector<ImageOutput> imageOutputs(const QJsonObject& options, const std::string& imageFile)
{
    std::vector<double> steps;
    const bool given = readTimeSteps(options, steps);
    std::vector<std::string> views;
    readViewNames(options, views);
    if (views.empty())
        views.emplace_back();
    std::vector<ImageOutput> outputs;
    for (const double step : steps)
        for (const std::string& view : views)
            outputs.push_back({makeImageFileName(imageFile, views.size() > 1 ? view : std::string(),
                                                 given ? fmt::format("{:f}", step) : std::string()),
                               view, step, given});
    return outputs;
}

void imageOutputFiles(const QJsonObject& options, const std::string& imageFile, std::vector<std::string>& files)
{
    for (const ImageOutput& output : imageOutputs(options, imageFile))
        files.push_back(output.path);
}

} // namespace CommandProcessor
