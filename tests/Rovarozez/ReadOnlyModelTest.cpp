#include "CommandRun.h"
#include "EntityModel/CSV.h"

namespace fs = std::filesystem;

/// A model that its owner keeps from being written: commands that read it work, and one that would save it says why
/// it cannot, and leaves its bytes and its rights as they were.
class ReadOnlyModel : public CommandRun {
protected:
    ReadOnlyModel()
    {
        write("duct.xml", Support::exampleText("heated-duct.xml"));
        write("2kW.csv", "EntityName,Heat Dissipated\nHeater,2 kW");
        fs::permissions(path("duct.xml"), readOnly);
    }
    ~ReadOnlyModel() override { fs::permissions(path("duct.xml"), fs::perms::owner_all); }

    std::string sha256() const { return printed({"sha256sum", path("duct.xml")}).substr(0, 64); }

    static constexpr fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
};

TEST_F(ReadOnlyModel, IsReadByTheCommandsThatReadItAndSavedByNone)
{
    const std::string before = sha256();

    run(0, {command("Export Properties", "'modelFilename': 'duct.xml', 'entityTypes': 'Heat Source', "
                                         "'properties': ['Heat Dissipated'], 'csvFilename': 'power.csv'")});
    EntityModel::CSVParser table;
    table.parseFile(path("power.csv"));
    EXPECT_EQ(table.getRows().at(1).at(0), "1000 W");

    const std::string output = run(1, {command("Import Properties", "'modelFilename': 'duct.xml', 'entityType': "
                                                                    "'Heat Source', 'csvFilename': '2kW.csv'")});
    EXPECT_THAT(output, HasSubstr("duct.xml is read-only, and was not saved"));
    EXPECT_THAT(output, Not(HasSubstr("sharing permissions")));
    EXPECT_EQ(sha256(), before);
    EXPECT_EQ(fs::status(path("duct.xml")).permissions(), readOnly);
    EXPECT_EQ(printed({"xmllint", "--noout", path("duct.xml")}), "");

    EXPECT_THAT(run(1, {command("Solve Model", "'modelFilename': 'duct.xml'")}),
                HasSubstr("duct.xml is read-only, and the solve's results could not be saved into it"));
    EXPECT_FALSE(exists("ductSolve.zip"));
    EXPECT_FALSE(exists("ductSolve"));
    EXPECT_EQ(sha256(), before);
}
