#pragma once

#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityFetcher.h"
#include "HPCServices/ModelVersionImporterExporter.h"
#include "HPCServices/SolveArchive.h"
#include "Support/Process.h"
#include "Support/UntilStopped.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <set>

using Arguments = std::vector<std::string>;
using Names = std::set<std::string>;
using testing::HasSubstr;
using testing::Not;

inline Arguments operator+(Arguments first, const Arguments& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

/// Runs the real program on a copy of the heated duct: in a folder whose name has a blank and an accent, under a locale
/// with a decimal comma, and away from the user's keys and preferences.
class NestrelProgram : public testing::Test {
protected:
    /// The duct's air enters at 18 °C, and 0.25 m³/s of it take up 1 kW.
    static constexpr double inletTemperature = 18;
    static constexpr double knownRise = 1000 / (0.25 * 1.19 * 1005);

    /// Options for a solve of the model made endless that only a cancel ends, and those that undo them in the model.
    /// Its exchange takes every solve on to its last iteration, so a run that goes on from it is given one.
    const Arguments endless = {"-solutionControlModifications", "Number of Iterations=100000000"};
    const Arguments converging = {"-solutionControlModifications", "Termination Factor=1"};
    const Arguments continuing = converging + Arguments{"-solutionControlModifications", "Number of Iterations=1000"};

    void SetUp() override
    {
        ASSERT_EQ(Support::run({"localedef", "-i", "de_DE", "-f", "ISO-8859-1", root / "de_DE"}).exitCode, 0);
        ASSERT_EQ(Support::run(inLocale({"locale", "decimal_point"})).output, ",\n");
        Support::writeFile(model, Support::readFile(Support::sourcePath("examples/heated-duct.xml")));
    }

    Arguments command(const Arguments& arguments) const
    {
        return inLocale({Support::programPath("Nestrel")}) + arguments;
    }

    Support::ProcessResult run(const Arguments& arguments) const { return Support::Process(command(arguments)).wait(); }

    /// Returns the output.
    std::string expectExit(int code, const Arguments& arguments) const
    {
        const Support::ProcessResult result = run(arguments);
        EXPECT_EQ(result.exitCode, code) << result.output;
        return result.output;
    }

    std::string path(const std::string& name) const { return folder + '/' + name; }

    /// The model as one whose solve only a stop ends, its exchange's files outside the model's folder.
    void makeEndless() const
    {
        Support::writeFile(model, Support::untilStopped(Support::readFile(model), root / "exchange"));
    }

    static Names namesIn(const std::string& directory)
    {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.insert(entry.path().filename());
        return names;
    }

    void editModel(const std::string& text, const std::string& replacement) const
    {
        std::string xml = Support::readFile(model);
        Support::writeFile(model, xml.replace(xml.find(text), text.size(), replacement));
    }

    /// Turns the model file into `archive`.
    void makeArchive() const
    {
        EntityModel::ModelFile file = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(model);
        EntityModel::ChangeManager changes(EntityModel::modelDataFactory(), *file.root, model);
        HPCServices::CurrentModelVersionImporterExporter(changes).exportCurrentVersion(archive, {.withResults = false});
        std::filesystem::remove(model);
    }

    /// The model in a file or in a solve archive.
    static EntityModel::EntityPtr load(const std::string& file)
    {
        const Support::TempDir unpacked;
        const std::string source =
            HPCServices::isNestrelZipFile(file)
                ? HPCServices::ExportedNestrelZipFile(file).unpackModel(unpacked / "m").modelVersionFile
                : file;
        return EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(source).root;
    }

    static std::string record(const std::string& file, const std::string& name)
    {
        return EntityModel::EntityFetcher::getSolutionControl(load(file).get())->text("Simulation Results." + name);
    }

    static double riseIn(const std::string& file)
    {
        const EntityModel::EntityPtr root = load(file);
        for (const EntityModel::Entity* entity : root->getSubtree())
            if (entity->getName() == "Outlet")
                return entity->number("Simulation Results.Air Temperature") - inletTemperature;
        throw std::runtime_error("The model has no outlet.");
    }

    const Support::TempDir root;
    const std::string folder = root / "jobs/salle é";
    const std::string model = path("duct.xml");
    const std::string archive = path("duct.zip");

private:
    Arguments inLocale(const Arguments& command) const
    {
        return Arguments{"env", "LOCPATH=" + root.path(), "LC_ALL=de_DE"} + command;
    }

    const Support::ScopedVariable keys_{"KV_ORVIX_KEY_FILE", root / "keys"};
    const Support::ScopedVariable preferences_{"XDG_CONFIG_HOME", root / "config"};
};
