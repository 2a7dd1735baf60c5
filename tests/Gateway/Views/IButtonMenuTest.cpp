// The iButton menu, its mission dialogs and its wizard, driven through their widgets on a simulated 1-Wire bus.

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/ListView.h"
#include "EntityGUI/MultiViewPanel.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/PropertySheetView.h"
#include "EntityGUI/QtFixture.h"
#include "EntityGUI/WhatsThis.h"
#include "ModalDriver.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/UndoStack.h"
#include "Gateway/IButton/IButtonReader.h"
#include "Gateway/IButton/IButtonWriter.h"
#include "Gateway/IButton/LoggerImages.h"
#include "Gateway/IButton/SerialMap.h"
#include "Gateway/IButton/SimulatedBus.h"
#include "Gateway/Views/IButtonDialogs.h"
#include "Gateway/Views/IButtonMenu.h"
#include "Gateway/Views/IButtonWizard.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gmock/gmock.h>

#include <filesystem>
#include <optional>
#include <set>

using namespace IButton;
using testing::HasSubstr;

namespace {

const auto* const environment = testing::AddGlobalTestEnvironment(new QtEnvironment("test_Gateway_Views"));

/// A DS1923 on a mission since 5 March 2024 10:00, every 10 minutes: 20.5 and 21 °C, humidity readings 2034 and 2048.
SimulatedDS1923 hygrochron(std::uint64_t serial, bool samples)
{
    SimulatedDS1923 logger(serial);
    if (samples)
        LoggerImages::hygrochronMission(logger, {2024, 3, 5, 10, 0}, 10, 0x0F, {0x7B, 0x00, 0x7C, 0x00},
                                        {0x7F, 0x20, 0x80, 0x00}, 2);
    else
        LoggerImages::hygrochronMission(logger, {2024, 3, 5, 10, 0}, 10, 0x03, {}, {}, 0);
    return logger;
}

/// A DS1921 on a mission since 100 hours after the start of 1970, every 10 minutes.
SimulatedDS1921 thermochron(std::uint64_t serial, const std::vector<double>& temperatures)
{
    SimulatedDS1921 logger(serial);
    std::vector<std::uint8_t> codes;
    for (const double celsius : temperatures)
        codes.push_back(LoggerImages::thermochronCode(celsius));
    LoggerImages::thermochronMission(logger, {1970, 1, 5, 4, 0}, 10, codes, std::uint32_t(codes.size()));
    return logger;
}

class IButtonMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home / "config"));
        qputenv("TZ", "UTC");
        auto simulated = std::make_unique<SimulatedBus>();
        bus = simulated.get();
        setOneWireBus(std::move(simulated));
    }
    void TearDown() override
    {
        setOneWireBus(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }

    /// Answers the next message box and keeps its text.
    void answerMessage(QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        whenModal<QMessageBox>([this, answer](QMessageBox* box) {
            messages << box->windowTitle() + ": " + box->text();
            box->button(answer)->click();
        });
    }

    Support::TempDir home;
    SimulatedBus* bus = nullptr;
    QWidget window;
    QStringList messages;
};

std::string serialOf(const RomId& rom)
{
    return serialText(rom);
}

TEST_F(IButtonMenuTest, ReadSendsOneSensorPerCurveInSerialOrderAndKeepsTheNames)
{
    bus->adapters[0].thermochrons = {thermochron(5, {})};
    bus->adapters[0].hygrochrons = {hygrochron(2, true), hygrochron(1, false)};
    const std::string empty = serialOf(bus->adapters[0].thermochrons[0].rom);
    const std::string both = serialOf(bus->adapters[0].hygrochrons[0].rom);
    const std::string none = serialOf(bus->adapters[0].hygrochrons[1].rom);

    IButtonMenu menu(&window);
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"&Read...", "&Reset...", "&Clear...", "&Summary...", "-", "&Import Serial Map..."}));
    EXPECT_EQ(menu.title(), "iButton®");
    EXPECT_TRUE(menu.isForServer());

    QSignalSpy temperatures(&menu, &IButtonMenu::newTemperatureSensor);
    QSignalSpy humidities(&menu, &IButtonMenu::newHumiditySensor);
    std::vector<QString> order;
    QObject::connect(&menu, &IButtonMenu::newTemperatureSensor, [&](QString serial) { order.push_back("T" + serial); });
    QObject::connect(&menu, &IButtonMenu::newHumiditySensor, [&](QString serial) { order.push_back("H" + serial); });
    whenModal<IButtonWizard>([&](IButtonWizard* wizard) {
        QTableWidget* table = wizard->serialMapPage()->table();
        ASSERT_EQ(table->rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            if (table->item(row, 0)->text().toStdString() == both)
                table->item(row, 1)->setText("Rack 4, top");
        EXPECT_EQ(wizard->pageIds().size(), 1);
        wizard->button(QWizard::FinishButton)->click();
    });
    menu.readAction()->trigger();

    // The DS1921 with an empty log gives the suffix alone; the DS1923 without samples gives nothing.
    std::vector<std::string> serials{empty, both};
    std::sort(serials.begin(), serials.end());
    std::vector<QString> expected;
    for (const std::string& serial : serials) {
        expected.push_back("T" + QString::fromStdString(serial));
        if (serial == both)
            expected.push_back("H" + QString::fromStdString(serial));
    }
    EXPECT_EQ(order, expected);
    ASSERT_EQ(temperatures.size(), 2);
    ASSERT_EQ(humidities.size(), 1);
    for (const QList<QVariant>& sent : temperatures)
        if (sent[0].toString().toStdString() == empty) {
            EXPECT_EQ(sent[2].toString(), " <m,C>");
        }
    EXPECT_EQ(humidities[0][1].toString(), "Rack 4, top");
    EXPECT_THAT(humidities[0][2].toString().toStdString(), testing::EndsWith(" <m,%>"));
    EXPECT_EQ(humidities[0][3].toString(), "Dallas Semiconductor Corporation");
    EXPECT_EQ(humidities[0][4].toString(), "iButton®");

    // The names, a comma among them, are kept where Python's csv reads them; unnamed serials with an empty name.
    const Support::ProcessResult python =
        Support::run({Support::pythonPath(), "-c",
                      "import csv,sys; print(sorted(tuple(r) for r in csv.reader(open(sys.argv[1], newline=''))))",
                      serialMapFile()});
    std::vector<std::pair<std::string, std::string>> rows{{empty, ""}, {both, "Rack 4, top"}, {none, ""}};
    std::sort(rows.begin(), rows.end());
    std::string listed = "[";
    for (const auto& [serial, name] : rows)
        listed += (listed.size() > 1 ? ", ('" : "('") + serial + "', '" + name + "')";
    EXPECT_EQ(python.output, listed + "]\n");
}

TEST_F(IButtonMenuTest, ACancelledOrUnsavableWizardSendsNothingAndLeavesTheMap)
{
    bus->adapters[0].thermochrons = {thermochron(5, {20, 21})};
    const std::string serial = serialOf(bus->adapters[0].thermochrons[0].rom);
    IButtonMenu menu(&window);
    QSignalSpy temperatures(&menu, &IButtonMenu::newTemperatureSensor);
    writeSerialMap({{serial, "Aisle 1"}});
    const std::string before = Support::readFile(serialMapFile());
    whenModal<IButtonWizard>([](IButtonWizard* wizard) {
        EXPECT_EQ(wizard->serialMapPage()->table()->item(0, 1)->text(), "Aisle 1");
        wizard->serialMapPage()->table()->item(0, 1)->setText("Aisle 2");
        wizard->reject();
    });
    menu.readAction()->trigger();
    EXPECT_EQ(temperatures.size(), 0);
    EXPECT_EQ(Support::readFile(serialMapFile()), before);

    // A map that cannot be read starts empty, is not written over, and the user is told.
    Support::writeFile(serialMapFile(), "\"broken,\n");
    whenModal<IButtonWizard>([this](IButtonWizard* wizard) {
        EXPECT_EQ(wizard->serialMapPage()->table()->item(0, 1)->text(), "");
        wizard->serialMapPage()->table()->item(0, 1)->setText("Aisle 3");
        answerMessage();
        wizard->button(QWizard::FinishButton)->click();
    });
    menu.readAction()->trigger();
    EXPECT_EQ(Support::readFile(serialMapFile()), "\"broken,\n");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_THAT(messages[0].toStdString(), HasSubstr("not written over"));
    EXPECT_EQ(temperatures.size(), 1) << "the readings still reach the server";

    // Without any adapter the read says so and opens no wizard.
    bus->adapters.clear();
    answerMessage();
    menu.readAction()->trigger();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(
        messages[1],
        "Failed to read: \nFailed to acquire a 1-Wire device: no 1-Wire adapter was found (DS2490-0 to DS2490-15).");
}

TEST_F(IButtonMenuTest, FinishingKeepsStoredNamesThatAreEmptiedAndTheLowerOfTwoRowsOfASerial)
{
    bus->adapters[0].thermochrons = {thermochron(5, {20}), thermochron(6, {21})};
    const std::string first = serialOf(bus->adapters[0].thermochrons[0].rom);
    const std::string second = serialOf(bus->adapters[0].thermochrons[1].rom);
    writeSerialMap({{first, "Aisle 1"}, {second, "Aisle 2"}});
    IButtonMenu menu(&window);
    QSize kept;
    whenModal<IButtonWizard>([&](IButtonWizard* wizard) {
        EXPECT_EQ(wizard->objectName(), "IButtonWizard");
        EXPECT_EQ(wizard->wizardStyle(), QWizard::ModernStyle);
        EXPECT_EQ(wizard->currentPage()->title(), "Map iButton® Serials");
        wizard->resize(wizard->size() + QSize(31, 17));
        kept = wizard->size();
        QTableWidget* table = wizard->serialMapPage()->table();
        ASSERT_EQ(table->rowCount(), 2);
        EXPECT_EQ(table->horizontalHeaderItem(0)->text() + "," + table->horizontalHeaderItem(1)->text(), "Serial,Name");
        EXPECT_EQ(table->item(0, 1)->text().toStdString(),
                  table->item(0, 0)->text().toStdString() == first ? "Aisle 1" : "Aisle 2");
        for (int row = 0; row < 2; ++row)
            table->item(row, 1)->setText("");
        wizard->button(QWizard::FinishButton)->click();
    });
    menu.readAction()->trigger();
    EXPECT_EQ(readSerialMap(), (SerialMap{{first, "Aisle 1"}, {second, "Aisle 2"}}))
        << "an emptied name is no new name";

    // The second row is given the first row's serial: that serial takes the lower row's name; the other keeps its own.
    std::string top;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last wizard goes, keeping its size
    whenModal<IButtonWizard>([&](IButtonWizard* wizard) {
        EXPECT_EQ(wizard->size(), kept);
        QTableWidget* table = wizard->serialMapPage()->table();
        top = table->item(0, 0)->text().toStdString();
        table->item(0, 1)->setText("Upper");
        table->item(1, 0)->setText(QString::fromStdString(top));
        table->item(1, 1)->setText("Lower");
        wizard->button(QWizard::FinishButton)->click();
    });
    menu.readAction()->trigger();
    const std::string other = top == first ? second : first;
    EXPECT_EQ(readSerialMap(), (SerialMap{{top, "Lower"}, {other, other == first ? "Aisle 1" : "Aisle 2"}}));
}

TEST_F(IButtonMenuTest, ResetTakesTheDialogsSettingsAndShowsEveryFailureAndTheSummary)
{
    bus->adapters[0].hygrochrons = {hygrochron(1, true), hygrochron(2, true)};
    // Both have missions running: the second's is never stopped, so it refuses each new one.
    const std::string started = serialOf(bus->adapters[0].hygrochrons[0].rom);
    const std::string refused = serialOf(bus->adapters[0].hygrochrons[1].rom);
    writeSerialMap({{started, "Door"}});
    IButtonMenu menu(&window);

    struct Case {
        int record;
        std::int32_t temperature, humidity;
    };
    SimulatedDS1923& first = bus->adapters[0].hygrochrons[0];
    std::optional<QSize> kept; // the dialog comes back at the size that the user last gave it
    for (const Case c : {Case{2, 0, 1}, Case{1, 1, 0}, Case{0, 1, 1}}) {
        first.memory[0x215] = 0; // its last mission ended
        QStringList summary;
        whenModal<IButtonMissionDialog>([&](IButtonMissionDialog* dialog) {
            EXPECT_EQ(DavoroDED::WhatsThis::topicOf(dialog), "Reset IButton Dialog");
            if (kept) {
                EXPECT_EQ(dialog->size(), *kept);
            }
            dialog->resize(dialog->size() + QSize(c.record + 1, 10));
            kept = dialog->size();
            dialog->sampleRateEditor()->setText("5");
            dialog->recordBox()->setCurrentIndex(c.record);
            dialog->highResolutionBox()->setChecked(true);
            // One started, one refused: the refusal is shown although the reset went on.
            answerMessage();
            whenModal<IButtonMissionSummaryDialog>([&](IButtonMissionSummaryDialog* shown) {
                EXPECT_EQ(DavoroDED::WhatsThis::topicOf(shown), "IButton Mission Summary Dialog");
                const QTableWidget* table = shown->table();
                for (int row = 0; row < table->rowCount(); ++row)
                    summary << table->item(row, 0)->text() + "=" + table->item(row, 1)->text();
                EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable);
                shown->accept();
            });
            dialog->findChild<QAbstractButton*>("Reset Data")->click();
        });
        messages.clear();
        menu.resetAction()->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // as the program's loop does after it
        // The logger's registers: 5 minutes a sample; the quantities chosen, both in 16 bits.
        EXPECT_EQ(first.memory[0x206], 5);
        EXPECT_EQ(first.memory[0x213] & 0x01, c.temperature) << c.record;
        EXPECT_EQ((first.memory[0x213] & 0x02) >> 1, c.humidity) << c.record;
        EXPECT_EQ(first.memory[0x213] & 0x0C, 0x0C);
        EXPECT_TRUE(first.missionRunning());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].toStdString(), "Failed to reset: \nError starting mission: " + refused);
        // A row a logger in the order read, the unmapped one with an empty name.
        IButtonReader order(*bus);
        ASSERT_TRUE(order.readIButtonLoggers());
        QStringList expected;
        for (const std::string& serial : order.getSerials())
            expected << QString::fromStdString(serial) + (serial == started ? "=Door" : "=");
        EXPECT_EQ(summary, expected);
    }

    // An emptied rate is 0, which starts no mission: both are named, and the dialog shows the 0 next time.
    first.memory[0x215] = 0;
    whenModal<IButtonMissionDialog>([&](IButtonMissionDialog* dialog) {
        dialog->sampleRateEditor()->clear();
        answerMessage();
        dialog->findChild<QAbstractButton*>("Reset Data")->click();
    });
    messages.clear();
    menu.resetAction()->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_THAT(messages[0].toStdString(), HasSubstr("\nError starting mission: " + started));
    EXPECT_THAT(messages[0].toStdString(), HasSubstr("\nError starting mission: " + refused));
    whenModal<IButtonMissionDialog>([&](IButtonMissionDialog* dialog) {
        EXPECT_EQ(dialog->sampleRateEditor()->text(), "0");
        dialog->reject();
    });
    menu.resetAction()->trigger();

    // The last settings are offered again; a start too far ahead is refused with a message and touches nothing.
    whenModal<IButtonMissionDialog>([&](IButtonMissionDialog* dialog) {
        EXPECT_EQ(dialog->recordBox()->currentIndex(), 0);
        EXPECT_TRUE(dialog->highResolutionBox()->isChecked());
        dialog->startEditor()->setDateTime(QDateTime::currentDateTime().addDays(50));
        answerMessage();
        dialog->findChild<QAbstractButton*>("Reset Data")->click();
    });
    messages.clear();
    bus->journal.clear();
    menu.resetAction()->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_THAT(messages[0].toStdString(), HasSubstr("65535 minutes"));
    EXPECT_TRUE(bus->journal.empty());
}

TEST_F(IButtonMenuTest, ClearAsksFirstAndReportsTheLoggersThatKeptTheirData)
{
    bus->adapters[0].hygrochrons = {hygrochron(1, true)};
    bus->adapters[0].hygrochrons[0].protect(); // its passwords are on: it ignores the kit
    IButtonMenu menu(&window);
    answerMessage(QMessageBox::No);
    menu.clearAction()->trigger();
    EXPECT_TRUE(bus->adapters[0].hygrochrons[0].commands.empty());

    messages.clear();
    whenModal<QMessageBox>([this](QMessageBox* box) {
        answerMessage();
        box->button(QMessageBox::Yes)->click();
    });
    menu.clearAction()->trigger();
    std::vector<std::uint8_t> functions;
    for (const std::uint8_t command : bus->adapters[0].hygrochrons[0].commands)
        if (command == 0x33 || command == 0x96)
            functions.push_back(command);
    EXPECT_EQ(functions, (std::vector<std::uint8_t>{0x33, 0x96})) << "stop, then clear";
    EXPECT_TRUE(bus->adapters[0].hygrochrons[0].missionRunning());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toStdString(),
              "Failed to clear: \nError clearing device: " + serialOf(bus->adapters[0].hygrochrons[0].rom));
}

TEST_F(IButtonMenuTest, ImportMergesTwoColumnFilesOnly)
{
    writeSerialMap({{"S1", "one"}, {"S2", "two"}});
    IButtonMenu menu(&window);
    struct Case {
        const char* file;
        IButton::SerialMap expected;
    };
    for (const Case& c : {Case{"S1,uno\nS2,\nS3,three\n", {{"S1", "uno"}, {"S2", "two"}, {"S3", "three"}}},
                          Case{"S1,x,y\n", {{"S1", "uno"}, {"S2", "two"}, {"S3", "three"}}}}) {
        const std::string path = home / "import.csv";
        Support::writeFile(path, c.file);
        whenModal<QWidget>([path](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
            auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(line, nullptr);
            line->setText(QString::fromStdString(path));
            QTest::keyClick(line, Qt::Key_Return);
        });
        menu.importAction()->trigger();
        EXPECT_EQ(readSerialMap(), c.expected) << c.file;
    }
}

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() / "test-output/Gateway";
}

void save(QWidget* window, const char* name)
{
    window->resize(window->sizeHint().expandedTo(QSize(560, 360)));
    window->show();
    QTest::qWait(150);
    std::filesystem::create_directories(screenshotFolder());
    const QString file = QString::fromStdString((screenshotFolder() / name).string());
    EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
}

/// A room project whose definitions include the model objects and the loggers.
class ModelMode : public IButtonMenuTest {
protected:
    void SetUp() override
    {
        IButtonMenuTest::SetUp();
        factory = std::make_unique<EntityModel::DataFactory>(EntityModel::dataDefinitionFilesFor(EntityModel::Tools));
        EntityModel::EntityEditor::initialise(factory.get());
        for (std::uint64_t serial = 1; serial <= 3; ++serial)
            bus->adapters[0].thermochrons.push_back(thermochron(serial, {20, 21, 22}));
    }
    void TearDown() override
    {
        EntityModel::EntityEditor::setRootEntity(nullptr);
        EntityModel::EntityEditor::initialise(nullptr);
        IButtonMenuTest::TearDown();
    }
    void openProject()
    {
        project = factory->createNewEntity(EntityModel::TypeRef("Room Project"), "Hall");
        EntityModel::EntityEditor::setRootEntity(project.get());
    }
    EntityModel::Entities modelObjects() const
    {
        return project->link(EntityModel::TypeRef("ModelObjects")).getEntities();
    }
    /// Names the loggers, sets the object type on the second page and finishes or cancels on the third.
    void driveWizard(const QString& objectType, bool finish)
    {
        whenModal<IButtonWizard>([this, objectType, finish](IButtonWizard* wizard) {
            QTableWidget* table = wizard->serialMapPage()->table();
            for (int row = 0; row < table->rowCount(); ++row)
                table->item(row, 1)->setText(QString("Logger %1").arg(row + 1));
            wizard->button(QWizard::NextButton)->click();
            auto* page = qobject_cast<DefineModelObjectPage*>(wizard->currentPage());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->title(), "Define Modelling Object");
            ASSERT_NE(page->modelObject(), nullptr);
            EntityModel::EntityEditor::setValue(*page->modelObject(), EntityModel::TypeRef("Object Type"),
                                                objectType.toStdString());
            wizard->button(QWizard::NextButton)->click();
            auto* locations = qobject_cast<DefineLocationsPage*>(wizard->currentPage());
            ASSERT_NE(locations, nullptr);
            EXPECT_EQ(locations->title(), "Define iButton® Locations");
            EXPECT_EQ(locations->createdEntities().size(), 3u);
            finish ? wizard->button(QWizard::FinishButton)->click() : wizard->reject();
        });
    }

    std::unique_ptr<EntityModel::DataFactory> factory;
    EntityModel::EntityPtr project;
};

TEST_F(ModelMode, SensorsGetAModelObjectEachAndACancelTakesEverythingBack)
{
    IButtonMenu menu(&window);
    menu.setForServer(false);
    answerMessage();
    menu.readAction()->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Need a project: Either create a new project or load one");
    EXPECT_TRUE(bus->journal.empty()) << "no device is touched";

    openProject();
    driveWizard("Sensor", true);
    menu.readAction()->trigger();
    const EntityModel::Entities objects = modelObjects();
    ASSERT_EQ(objects.size(), 3u);
    std::set<std::string> names;
    for (const EntityModel::Entity* object : objects) {
        const std::string name = object->text(EntityModel::TypeRef("Unique ID"));
        names.insert(name);
        const EntityModel::Entities loggers = object->link(EntityModel::TypeRef("IButtons")).getEntities();
        ASSERT_EQ(loggers.size(), 1u);
        EXPECT_EQ(loggers[0]->getName(), name);
        const EntityModel::Curve& curve = loggers[0]->curve(EntityModel::TypeRef("Temperature Curve"));
        ASSERT_EQ(curve.size(), 3u);
        // Hours since 1970 with six decimals become seconds.
        EXPECT_NEAR(curve[1].x, 360600.0, 0.01);
        EXPECT_DOUBLE_EQ(curve[1].y, 21.0);
        EXPECT_EQ(loggers[0]->text(EntityModel::TypeRef("Start Date")), "5/1/1970");
    }
    EXPECT_EQ(names, (std::set<std::string>{"Logger 1", "Logger 2", "Logger 3"}));

    // Any other kind keeps the loggers under one object; a cancel undoes the object and its loggers.
    driveWizard("General", false);
    menu.readAction()->trigger();
    EXPECT_EQ(modelObjects().size(), 3u);
    driveWizard("General", true);
    menu.readAction()->trigger();
    ASSERT_EQ(modelObjects().size(), 4u);
    EXPECT_EQ(modelObjects().back()->link(EntityModel::TypeRef("IButtons")).size(), 3u);
}

TEST_F(ModelMode, AFinishedReadSelectsItsModelObjectAndOpensAViewOfIt)
{
    const char* names[] = {"ibutton-locations.png", "ibutton-model-object.png"};
    if (!Support::underXvfb()) {
        for (const char* name : names)
            std::filesystem::remove(screenshotFolder() / name);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const char* name : names)
            EXPECT_TRUE(Support::isPng(screenshotFolder() / name)) << name << run.output;
        return;
    }
    openProject();
    auto* layout = new QHBoxLayout(&window);
    auto* tree = new DavoroDED::EntityTree(&window);
    auto* panel = new DavoroDED::MultiViewPanel(&window);
    layout->addWidget(tree, 1);
    layout->addWidget(panel, 2);
    tree->setRootEntity(project.get());
    IButtonMenu menu(&window);
    menu.setForServer(false);
    menu.setModelViews(tree, panel);

    driveWizard("General", false);
    menu.readAction()->trigger();
    EXPECT_TRUE(modelObjects().empty());
    EXPECT_TRUE(panel->views().empty()) << "a cancel opens no view";
    EXPECT_TRUE(tree->selectedEntities().empty());

    // The second logger is left without a name: it is listed, and kept, by its serial.
    std::string unnamed;
    whenModal<IButtonWizard>([&](IButtonWizard* wizard) {
        QTableWidget* table = wizard->serialMapPage()->table();
        for (int row = 0; row < table->rowCount(); ++row)
            table->item(row, 1)->setText(row == 1 ? QString() : QString("Logger %1").arg(row + 1));
        unnamed = table->item(1, 0)->text().toStdString();
        wizard->button(QWizard::NextButton)->click();
        wizard->button(QWizard::NextButton)->click();
        auto* locations = qobject_cast<DefineLocationsPage*>(wizard->currentPage());
        ASSERT_NE(locations, nullptr);
        QStringList listed;
        for (int row = 0; row < locations->listView()->list()->count(); ++row)
            listed << locations->listView()->list()->item(row)->text();
        listed.sort();
        QStringList expected{"Logger 1", "Logger 3", QString::fromStdString(unnamed)};
        expected.sort();
        EXPECT_EQ(listed.join(", ").toStdString(), expected.join(", ").toStdString());
        save(wizard, names[0]);
        // Back to the names and on again: the same loggers, whatever the names say now.
        const EntityModel::Entities made = locations->createdEntities();
        wizard->button(QWizard::BackButton)->click();
        wizard->button(QWizard::BackButton)->click();
        wizard->serialMapPage()->table()->item(0, 1)->setText("Renamed");
        wizard->button(QWizard::NextButton)->click();
        wizard->button(QWizard::NextButton)->click();
        EXPECT_EQ(locations->createdEntities(), made);
        EXPECT_EQ(locations->listView()->list()->count(), 3);
        wizard->button(QWizard::FinishButton)->click();
    });
    menu.readAction()->trigger();

    ASSERT_EQ(modelObjects().size(), 1u);
    EntityModel::Entity* object = modelObjects().front();
    EXPECT_EQ(tree->selectedEntities(), EntityModel::Entities{object});
    ASSERT_EQ(panel->views().size(), 1u);
    const auto* view = dynamic_cast<DavoroDED::PropertySheetView*>(panel->views().front());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->sheet()->entity(), object);
    EXPECT_TRUE(view->sheet()->isVisibleTo(&window));
    std::set<std::string> loggers;
    for (const EntityModel::Entity* logger : object->link(EntityModel::TypeRef("IButtons")).getEntities())
        loggers.insert(logger->getName());
    EXPECT_EQ(loggers, (std::set<std::string>{"Logger 1", "Logger 3", unnamed}));
    EXPECT_EQ(modelObjects().front()->getSubtree().size(), 4u) << "the object and its three loggers";
    EXPECT_EQ(readSerialMap().at(unnamed), "") << "the map keeps what the user gave";
    save(&window, names[1]);
}

TEST_F(ModelMode, AModelObjectThatCannotBeMadeIsShownAndNoLoggerIsMade)
{
    // A cabinet project holds no model objects.
    project = factory->createNewEntity(EntityModel::TypeRef("Cabinet Project"), "Cabinet");
    EntityModel::EntityEditor::setRootEntity(project.get());
    DavoroDED::EntityTree tree;
    tree.setRootEntity(project.get());
    DavoroDED::MultiViewPanel panel;
    IButtonMenu menu(&window);
    menu.setForServer(false);
    menu.setModelViews(&tree, &panel);
    whenModal<IButtonWizard>([this](IButtonWizard* wizard) {
        answerMessage();
        wizard->button(QWizard::NextButton)->click();
        auto* page = qobject_cast<DefineModelObjectPage*>(wizard->currentPage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->modelObject(), nullptr);
        wizard->button(QWizard::NextButton)->click();
        auto* locations = qobject_cast<DefineLocationsPage*>(wizard->currentPage());
        ASSERT_NE(locations, nullptr);
        EXPECT_TRUE(locations->createdEntities().empty());
        EXPECT_EQ(locations->listView()->list()->count(), 0);
        wizard->button(QWizard::FinishButton)->click();
    });
    menu.readAction()->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_THAT(messages[0].toStdString(), testing::StartsWith("Create Error: "));
    EXPECT_THAT(messages[0].toStdString(), HasSubstr("cannot hold Model Object"));
    EXPECT_EQ(project->getSubtree().size(), 1u) << "nothing was added";
    EXPECT_TRUE(panel.views().empty());
    EXPECT_TRUE(tree.selectedEntities().empty());
    EXPECT_EQ(readSerialMap().size(), 3u) << "the names are kept all the same";
}

TEST_F(ModelMode, ASelectedModelObjectTakesTheLoggersWhenTheUserSaysAdd)
{
    IButtonMenu menu(&window);
    menu.setForServer(false);
    openProject();
    driveWizard("General", true);
    menu.readAction()->trigger();
    ASSERT_EQ(modelObjects().size(), 1u);
    EntityModel::Entity* chosen = modelObjects().front();
    menu.setSelectionProvider([chosen] { return EntityModel::Entities{chosen}; });

    struct Case {
        const char* answer;
        bool finish;
        std::size_t objects, underChosen;
    };
    // A cancel takes back the loggers added to the chosen object and leaves the object itself.
    for (const Case& c : {Case{"Add", true, 1, 6}, Case{"Add", false, 1, 6}, Case{"Create New", true, 2, 6}}) {
        whenModal<QMessageBox>([this, c](QMessageBox* box) {
            messages << box->windowTitle();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == c.answer)
                    button->click();
        });
        driveWizard("General", c.finish);
        messages.clear();
        menu.readAction()->trigger();
        EXPECT_EQ(messages, QStringList{"Create new?"}) << c.answer;
        EXPECT_EQ(modelObjects().size(), c.objects) << c.answer;
        EXPECT_EQ(chosen->link(EntityModel::TypeRef("IButtons")).size(), c.underChosen) << c.answer;
    }
}

/// The wheel turned over a box, at a point of it (its middle by default), as the box gets it from the window system
/// once it has passed up from the box's own line.
void turnWheel(QWidget* box, int notches, std::optional<QPoint> point = {})
{
    const QPoint at = point.value_or(box->rect().center());
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    QTest::qWait(50);
}

// Reset Data clears the loggers' samples: Enter in a box of the mission dialog neither presses it nor closes the
// dialog, and the wheel turned over a list or the start that the user has not chosen changes neither.
TEST_F(IButtonMenuTest, EnterInABoxStartsNoMissionAndTheWheelChangesOnlyAChosenBox)
{
    if (!Support::underXvfb()) {
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    bus->adapters[0].hygrochrons = {hygrochron(1, true)};
    SimulatedDS1923& logger = bus->adapters[0].hygrochrons[0];
    logger.memory[0x215] = 0; // its mission ended, with its samples still to read
    const std::vector<std::uint8_t> samples = logger.memory;
    IButtonMenu menu(&window);
    bool tried = false;
    whenModal<IButtonMissionDialog>([&](IButtonMissionDialog* dialog) {
        dialog->activateWindow();
        QLineEdit* rate = dialog->sampleRateEditor();
        rate->setFocus();
        rate->selectAll();
        QTest::keyClicks(rate, "7");
        const int record = dialog->recordBox()->currentIndex();
        const QDateTime start = dialog->startEditor()->dateTime();
        turnWheel(dialog->recordBox(), -1);
        // Over its day.
        turnWheel(dialog->startEditor(), 1, QPoint(12, dialog->startEditor()->height() / 2));
        EXPECT_EQ(dialog->recordBox()->currentIndex(), record) << "the wheel chose a record that the user did not";
        EXPECT_EQ(dialog->startEditor()->dateTime(), start) << "the wheel moved the start";
        EXPECT_EQ(QApplication::focusWidget(), rate);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(rate, key);
            QTest::qWait(50);
            EXPECT_TRUE(dialog->isVisible()) << "Enter closed the dialog";
        }
        EXPECT_EQ(rate->text(), "7");
        save(dialog, "ibutton-mission-after-enter-and-wheel.png");
        // Chosen, the list takes the wheel.
        QTest::mouseClick(dialog->recordBox(), Qt::LeftButton);
        QTest::qWait(50);
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        dialog->recordBox()->setFocus();
        turnWheel(dialog->recordBox(), -1);
        EXPECT_NE(dialog->recordBox()->currentIndex(), record);
        QTest::keyClick(dialog->recordBox(), Qt::Key_Return);
        QTest::qWait(50);
        EXPECT_TRUE(dialog->isVisible()) << "Enter in the list closed the dialog";
        tried = true;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    bus->journal.clear();
    menu.resetAction()->trigger();
    EXPECT_TRUE(tried);
    EXPECT_FALSE(logger.missionRunning()) << "a mission was started";
    EXPECT_EQ(logger.memory, samples) << "the logger was written";
    EXPECT_TRUE(bus->journal.empty()) << testing::PrintToString(bus->journal);
}

TEST_F(IButtonMenuTest, ScreenshotsOfTheMissionDialogsAndTheWizard)
{
    const char* names[] = {"ibutton-mission.png", "ibutton-summary.png", "ibutton-wizard.png"};
    if (Support::underXvfb()) {
        bus->adapters[0].thermochrons = {thermochron(5, {20, 21})};
        bus->adapters[0].hygrochrons = {hygrochron(2, true)};
        IButtonWriter writer;
        IButtonMissionDialog mission(&window, &writer);
        save(&mission, names[0]);
        IButtonReader reader;
        ASSERT_TRUE(reader.readIButtonLoggers());
        IButtonMissionSummaryDialog summary(&window, &reader);
        save(&summary, names[1]);
        IButtonWizard wizard(&window);
        whenModal<IButtonWizard>([](IButtonWizard* shown) {
            shown->serialMapPage()->table()->item(0, 1)->setText("Rack 4, top");
            save(shown, "ibutton-wizard.png");
            shown->reject();
        });
        runIButtonWizard(&wizard, &reader, true);
        return;
    }
    for (const char* name : names)
        std::filesystem::remove(screenshotFolder() / name);
    const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* name : names)
        EXPECT_TRUE(Support::isPng(screenshotFolder() / name)) << name << run.output;
}

} // namespace
