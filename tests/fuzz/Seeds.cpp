#include "Seeds.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace Fuzz {
namespace {

const Files& afterRuns(const std::string& modelName, const std::vector<Command>& runs)
{
    static std::map<std::pair<std::string, std::vector<Command>>, Files> made;
    Files& files = made[{modelName, runs}];
    if (!files.empty())
        return files;
    const Sandbox box(seedFiles(modelName));
    for (const Command& options : runs) {
        Command unhurried = nestrel(options);
        *(std::ranges::find(unhurried, "-solveTime") + 1) = "100";
        if (const auto result = box.run(unhurried); result.exitCode != 0)
            throw std::runtime_error("The seed " + modelName + " is not valid:\n" + result.output);
    }
    return files = box.files();
}

} // namespace

Command nestrel(const Command& options, const std::string& model)
{
    Command command = {"Nestrel", "-model", model, "-noCSVProgress", "-solveTime", "4"};
    for (const char* setting : {"Number of Iterations=2", "Ray Samples=200"})
        command.insert(command.end(), {"-solutionControlModifications", setting});
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

const std::vector<std::string>& modelNames()
{
    static const std::vector<std::string> names = [] {
        if (const char* only = std::getenv("FUZZ_MODEL"))
            return std::vector<std::string>{only};
        return std::vector<std::string>{"hall.xml",  "transient.xml", "office.xml",  "bars.xml",
                                        "aisle.xml", "turned.xml",    "steered.xml", "stirred.xml"};
    }();
    return names;
}

std::string seedText(const std::string& name)
{
    return Support::readFile(Support::sourcePath("tests/fuzz/seeds/" + name));
}

Files seedFiles(const std::string& modelName)
{
    Files files = {{"m.xml", seedText(modelName)}};
    for (const char* beside : {"wedge.stl"})
        if (files["m.xml"].find(beside) != std::string::npos)
            files[beside] = seedText(beside);
    return files;
}

const Files& solved(const std::string& modelName, const Command& options)
{
    return afterRuns(modelName, {options});
}

const Files& readyToContinue(const std::string& modelName, const Command& options)
{
    Command prepare = options;
    prepare.insert(prepare.end(), {"-initializeOnly", "-solutionControlModifications", "End Time=3"});
    return afterRuns(modelName, {options, prepare});
}

} // namespace Fuzz
