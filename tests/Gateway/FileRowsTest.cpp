#include "Gateway/FileItemModel.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QSignalSpy>
#include <gmock/gmock.h>

using namespace Gateway;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class FileRowsTest : public testing::Test {
protected:
    QString write(std::string_view name, std::string_view text) const
    {
        Support::writeFile(folder / name, text);
        return QString::fromStdString(folder / name);
    }
    static Rows json(const QString& path, const QString& rowPath)
    {
        Rows rows;
        EXPECT_TRUE(readJsonRows(rows, path, rowPath));
        return rows;
    }

    Support::TempDir folder;
};

using Row = std::vector<std::string>;

TEST_F(FileRowsTest, JsonRowsAreFlattenedIntoColumnsOfFirstAppearance)
{
    const QString nested = write("nested.json", R"({"data": {"items": [{"id": "7"}]}})");
    const std::tuple<std::string, QString, QString, Rows> cases[] = {
        {"array of objects",
         write("array.json", R"([{"b": 1, "a": {"x": true}}, {"c": null}])"),
         "",
         {{"a/x", "b", "c"}, {"true", "1"}, {"", "", ""}}},
        {"path to an array", nested, "data/items", {{"id"}, {"7"}}},
        {"path to nothing", nested, "data/missing", {}},
        {"path to a text", nested, "data/items/1", {}},
        {"no path: the object is the row", nested, "", {{"data/items/1/id"}, {"7"}}},
        {"path to an object", nested, "data", {{"items/1/id"}, {"7"}}},
        {"numbers are not rows", write("numbers.json", "[1, 2]"), "", {{}, {}, {}}},
        {"an array with a path", write("numbers.json", "[1, 2]"), "x", {}},
        {"arrays are numbered from 1",
         write("list.json", R"([{"a": [10, 20.5, "t"], "z": -3e-7}, {"z": 1e21}])"),
         "",
         {{"a/1", "a/2", "a/3", "z"}, {"10", "20.5", "t", "-3e-07"}, {"", "", "", "1e+21"}}},
        {"an empty member name", write("empty.json", R"({"": {"k": "v"}})"), "/k", {}},
    };
    for (const auto& [what, path, rowPath, expected] : cases)
        EXPECT_EQ(json(path, rowPath), expected) << what;

    Rows rows;
    EXPECT_FALSE(readJsonRows(rows, write("bad.json", "[{\"a\": 1"), ""));
    EXPECT_FALSE(readJsonRows(rows, QString::fromStdString(folder / "none.json"), ""));
}

TEST_F(FileRowsTest, DataFilesAreReadByTheirFormatAndFailuresSaySo)
{
    const QString csv = write("rooms.csv", "Name;Power\n\"R;1\";\"1,5\"\nR2\n");
    EXPECT_EQ(readDataFileRows(csv, DataFormat::CSV, ""), (Rows{{"Name", "Power"}, {"R;1", "1,5"}, {"R2"}}));
    EXPECT_THAT(readDataFileTable(csv, DataFormat::CSV, ""), ElementsAre("Name", "Power"));
    const QString json = write("rooms.json", R"({"rooms": [{"Name": "R1"}]})");
    EXPECT_EQ(readDataFileRows(json, DataFormat::JSON, "rooms"), (Rows{{"Name"}, {"R1"}}));

    const auto errorOf = [](const std::function<void()>& read) -> std::string {
        try {
            read();
        } catch (const std::logic_error& error) {
            return std::string("logic: ") + error.what();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "(no error)";
    };
    const QString missing = QString::fromStdString(folder / "missing.csv");
    EXPECT_EQ(errorOf([&] { readDataFileRows(missing, DataFormat::CSV, ""); }), "File does not exist.");
    EXPECT_EQ(errorOf([&] { readDataFileTable(missing, DataFormat::JSON, ""); }), "File does not exist.");
    const QString open = write("open.csv", "Name\n\"R1\n");
    // Each says why: a quote left open names its line; a table of comma-separated values read as JSON, the format.
    EXPECT_EQ(errorOf([&] { readDataFileRows(open, DataFormat::CSV, ""); }),
              "Failed to read file: " + open.toStdString() + ":2: a quoted cell does not end with its quote");
    EXPECT_THAT(errorOf([&] { readDataFileRows(write("bad.json", "{"), DataFormat::JSON, ""); }),
                StartsWith("Failed to read file: it is not JSON ("));
    EXPECT_THAT(errorOf([&] { readDataFileRows(csv, DataFormat::JSON, ""); }),
                AllOf(StartsWith("Failed to read file: it is not JSON ("), HasSubstr(" near character 1). "),
                      EndsWith("A file of comma-separated values takes the Data Format CSV.")));
    EXPECT_THAT(readDataFileTable(write("bad.json", "{"), DataFormat::JSON, ""), ElementsAre());
    EXPECT_EQ(errorOf([&] { readDataFileRows(csv, DataFormat{3}, ""); }), "logic: Unknown data file format 3: a data file is read as CSV or JSON");
    EXPECT_EQ(errorOf([&] { readDataFileTable(missing, DataFormat{3}, ""); }),
              "logic: Unknown data file format 3: a data file is read as CSV or JSON")
        << "the format is checked before the file";
    EXPECT_THAT(readDataFileTable(write("short.csv", "Name\nR1,5,x\n"), DataFormat::CSV, ""), ElementsAre("Name", "", ""));
}

TEST_F(FileRowsTest, AnInventoryWrittenByPythonReadsTheSameFromEveryFormat)
{
    const auto writer =
        Support::run({Support::pythonPath(), Support::sourcePath("tests/Gateway/write-inventory.py"), folder.path()});
    ASSERT_EQ(writer.exitCode, 0) << writer.output;
    Rows expected;
    for (const QJsonValue& row :
         QJsonDocument::fromJson(QByteArray::fromStdString(Support::readFile(folder / "expected.json"))).array()) {
        expected.emplace_back();
        for (const QJsonValue& cell : row.toArray())
            expected.back().push_back(cell.toString().toStdString());
    }
    ASSERT_EQ(expected.size(), 4);

    for (const char* name : {"comma.csv", "semicolon.csv"})
        EXPECT_EQ(readDataFileRows(QString::fromStdString(folder / name), DataFormat::CSV, ""), expected) << name;

    // JSON members come in the order of their names: compare by header.
    const Rows json =
        readDataFileRows(QString::fromStdString(folder / "inventory.json"), DataFormat::JSON, "site/devices");
    ASSERT_EQ(json.size(), expected.size());
    for (std::size_t column = 0; column < expected[0].size(); ++column) {
        const auto found = std::find(json[0].begin(), json[0].end(), expected[0][column]);
        ASSERT_NE(found, json[0].end()) << expected[0][column];
        for (std::size_t row = 1; row < expected.size(); ++row)
            EXPECT_EQ(json[row].at(found - json[0].begin()), expected[row][column]) << row << ", " << column;
    }
}

std::vector<DerivedDataDefinition> derived(std::initializer_list<std::pair<std::string, std::string>> columns)
{
    std::vector<DerivedDataDefinition> result;
    for (const auto& [name, source] : columns)
        result.push_back(
            {name, std::make_unique<ExpressionBuilder::ElementFunctional<ExpressionBuilder::RegularExpressionOperator,
                                                                         std::string, std::string>>(
                       std::make_unique<ExpressionBuilder::ElementConstant<std::string>>("[0-9]+"),
                       std::make_unique<ExpressionBuilder::ElementVariable<std::string>>(source))});
    return result;
}

TEST_F(FileRowsTest, TheItemModelShowsDerivedColumnsAndTheirErrors)
{
    const QString csv = write("rooms.csv", "Name,Label\nR1,CRAC 7\nR2\n");
    auto columns = derived({{"Number", "Label"}, {"Lost", "Nowhere"}});
    FileItemModel model(csv, DataFormat::CSV, "", columns);
    EXPECT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Number");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::UserRole).toInt(), 0);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::UserRole).toInt(), -1);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "7");
    EXPECT_EQ(model.data(model.index(0, 2), Qt::UserRole).toString(), "7");
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ToolTipRole).toString(), "");
    EXPECT_EQ(model.data(model.index(0, 3), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(model.data(model.index(0, 3), Qt::UserRole).toString(),
              "Error : Missing Header in Lost for header Nowhere");
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());

    QSignalSpy removed(&model, &QAbstractItemModel::columnsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    std::vector<DerivedDataDefinition> none;
    model.refreshDerivedColumns(none);
    EXPECT_EQ(changed.size(), 0) << "no change is announced for columns that are gone";
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[0][2].toInt(), 3);
    EXPECT_EQ(model.columnCount(), 2);
    columns = derived({{"Number", "Label"}});
    model.refreshDerivedColumns(columns);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "7");
    EXPECT_EQ(changed.size(), 0);
    columns = derived({{"Number", "Name"}});
    model.refreshDerivedColumns(columns);
    ASSERT_EQ(changed.size(), 1) << "a column kept shows its new values";
    const auto first = changed[0][0].value<QModelIndex>(), last = changed[0][1].value<QModelIndex>();
    EXPECT_EQ(std::pair(first.row(), first.column()), std::pair(0, 2));
    EXPECT_EQ(std::pair(last.row(), last.column()), std::pair(1, 2));
    EXPECT_EQ(model.data(model.index(1, 2), Qt::DisplayRole).toString(), "2");

    // A failed load keeps what the model showed.
    EXPECT_THROW(model.loadFile(QString::fromStdString(folder / "gone.csv"), DataFormat::CSV, "", columns),
                 std::runtime_error);
    EXPECT_EQ(model.columnCount(), 3);
    model.loadFile(write("header.csv", "Name\n"), DataFormat::CSV, "", columns);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 2);
}

} // namespace
