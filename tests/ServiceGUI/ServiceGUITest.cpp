#include "EntityGUI/QtFixture.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Preferences.h"
#include "HPCClient/ConnectionManager.h"
#include "HPCClient/StoredQueues.h"
#include "ServiceGUI/ServiceInstanceHPC.h"
#include "ServiceGUI/ServicePage.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceGUI/ServiceTypeWidget.h"
#include "ServiceGUI/ServicesManager.h"
#include "ServiceGUI/StatusPage.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>

#include <filesystem>

#include <gmock/gmock.h>

using namespace ServiceGUI;
using testing::HasSubstr;

namespace {

const auto* const environment = testing::AddGlobalTestEnvironment(new QtEnvironment("test_ServiceGUI"));

bool waitForEvents(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

ServiceTypeWidget::Description storeKind(const std::string& list, int probeMs = 0)
{
    return {"ModelStore", "ModelStoreServer", "Model Store", QString::fromStdString(list), 443, true, probeMs};
}

} // namespace

TEST(ServiceTypeWidget, EditsItsServersInTheUsersList)
{
    const Support::TempDir folder;
    const std::string list = folder / "WebAPIList.csv";
    Support::writeFile(list, "store.example,8443,1,0\n\nno port\n,80,0\nfar.example,70000,0\nnear,81,yes\n");
    ServiceTypeWidget type(storeKind(list));
    ASSERT_EQ(type.instances().size(), 2u); // the lines that are no servers are passed over
    EXPECT_EQ(type.instances()[0]->hostName(), "store.example");
    EXPECT_TRUE(type.instances()[0]->usesSSL());
    EXPECT_TRUE(type.instances()[1]->usesSSL());
    EXPECT_EQ(type.name(true), "ModelStoreServer");
    EXPECT_EQ(type.name(false), "ModelStore");

    QSignalSpy changed(&type, &ServiceTypeWidget::instancesChanged);
    QTest::mouseClick(type.findChild<QPushButton*>("add"), Qt::LeftButton);
    EXPECT_EQ(Support::readFile(list), "store.example,8443,1,0\nnear,81,1,0\nlocalhost,443,0,0\n");
    auto* table = type.findChild<QTableWidget*>("instances");
    qobject_cast<QCheckBox*>(table->cellWidget(2, 3))->setChecked(true); // ignore SSL errors
    EXPECT_THAT(Support::readFile(list), testing::EndsWith("localhost,443,0,1\n"));
    // Remove with no row chosen says what it wants, and removes nothing.
    table->setCurrentCell(-1, -1);
    QTest::mouseClick(type.findChild<QPushButton*>("remove"), Qt::LeftButton);
    EXPECT_EQ(type.instances().size(), 3u);
    EXPECT_FALSE(type.findChild<QLabel*>("error")->isHidden());
    EXPECT_EQ(type.findChild<QLabel*>("error")->text().toStdString(), "Choose the server to remove in the table.");
    table->setCurrentCell(0, 0);
    QTest::mouseClick(type.findChild<QPushButton*>("remove"), Qt::LeftButton);
    EXPECT_EQ(Support::readFile(list), "near,81,1,0\nlocalhost,443,0,1\n");
    EXPECT_EQ(changed.size(), 2);
}

// Settings as Helmstead shows it: every kind of server at once, in a window of a laptop's height. Each table shows
// three rows without a scroll bar of its own; only the store, which speaks HTTPS, offers "Secure": the queues' and the
// library service's connections are not enciphered.
TEST(ServiceSettingsWidget, EachTableShowsThreeRowsAndOnlyTheStoreOffersASecureConnection)
{
    const Support::TempDir home;
    const Support::ScopedVariable config("XDG_CONFIG_HOME", home / "config");
    const Support::ScopedVariable data("XDG_DATA_HOME", home / "data");
    // Each kind has a server listed, as for a user who has set them all up.
    for (const ServiceTypeWidget::Description& kind : ServicesManager::standardServices())
        if (!kind.listFile.isEmpty())
            Support::writeFile(kind.listFile.toStdString(), "localhost," + std::to_string(kind.defaultPort) + ",0\n");
    EntityModel::SuitePreference::instance().initialize({Support::sourcePath("config/SuitePreferences.xml"),
                                                         Support::sourcePath("config/HPCServicesDataDefinition.xml")},
                                                        EntityModel::ApplicationData::getSuitePreferenceFile());
    HPCServices::StoredQueues::add({"localhost", 26692, HPCServices::ConnectionType::QuorvaneSolverQueue});
    HPCServices::ConnectionManager connections;
    ServiceInstanceHPC::setConnectionManager(&connections);
    const std::shared_ptr<void> forget(nullptr, [](void*) { ServiceInstanceHPC::setConnectionManager(nullptr); });
    ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceSettingsWidget settings(nullptr, &manager);
    settings.resize(900, 700);
    settings.show();
    QCoreApplication::processEvents();
    const QList<ServiceTypeWidget*> types = settings.findChildren<ServiceTypeWidget*>();
    ASSERT_GE(types.size(), 3);
    ASSERT_NE(settings.findServiceTypeWidget("Queue"), nullptr);
    ASSERT_NE(settings.findServiceTypeWidget("Library"), nullptr);
    ASSERT_NE(settings.findServiceTypeWidget("ModelStore"), nullptr);
    for (ServiceTypeWidget* type : types) {
        auto* table = type->findChild<QTableWidget*>("instances");
        ASSERT_NE(table, nullptr);
        while (table->rowCount() < 3)
            QTest::mouseClick(type->findChild<QPushButton*>("add"), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_GE(table->viewport()->height(), 3 * table->rowHeight(0)) << type->objectName().toStdString();
        EXPECT_EQ(table->verticalScrollBar()->maximum(), 0) << type->objectName().toStdString();
        EXPECT_EQ(table->isColumnHidden(2), type->objectName() != "ServiceType_ModelStore")
            << type->objectName().toStdString();
    }
}

// Add on a queue that the table lists already makes no second row of it: the new row takes the next free port and
// says so, and every connection that the suite preferences hold, as another reader sees them, has its port.
TEST(ServiceTypeWidget, AddListsNoQueueTwiceAndWritesEveryConnectionWithItsPort)
{
    const std::filesystem::path pictures = Support::programPath("") + "../test-output/ServiceGUI";
    if (!Support::underXvfb()) {
        std::filesystem::remove(pictures / "queue-added-twice.png");
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(pictures / "queue-added-twice.png")) << run.output;
        return;
    }
    const Support::TempDir home;
    const Support::ScopedVariable config("XDG_CONFIG_HOME", home / "config");
    const Support::ScopedVariable data("XDG_DATA_HOME", home / "data");
    const std::string file = EntityModel::ApplicationData::getSuitePreferenceFile();
    EntityModel::SuitePreference::instance().initialize({Support::sourcePath("config/SuitePreferences.xml"),
                                                         Support::sourcePath("config/HPCServicesDataDefinition.xml")},
                                                        file);
    HPCServices::StoredQueues::add({"localhost", 26692, HPCServices::ConnectionType::QuorvaneSolverQueue});
    HPCServices::ConnectionManager connections;
    ServiceInstanceHPC::setConnectionManager(&connections);
    const std::shared_ptr<void> forget(nullptr, [](void*) { ServiceInstanceHPC::setConnectionManager(nullptr); });
    ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceSettingsWidget settings(nullptr, &manager);
    settings.resize(900, 700);
    settings.show();
    ServiceTypeWidget* queues = settings.findServiceTypeWidget("Queue");
    ASSERT_NE(queues, nullptr);
    auto* table = queues->findChild<QTableWidget*>("instances");
    ASSERT_EQ(table->rowCount(), 1);
    QTest::mouseClick(queues->findChild<QPushButton*>("add"), Qt::LeftButton);
    QTest::mouseClick(queues->findChild<QPushButton*>("add"), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 3);
    QStringList rows;
    for (const ServiceInstanceAbstract* instance : queues->instances())
        rows << instance->hostName() + ":" + QString::number(instance->address().port);
    EXPECT_EQ(rows.join(", ").toStdString(), "localhost:26692, localhost:26693, localhost:26694");
    EXPECT_EQ(table->currentRow(), 2) << "the added row is the chosen one";
    const QLabel* note = queues->findChild<QLabel*>("error");
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text().toStdString(), "localhost:26692 is listed already: the new row is localhost:26694; set its "
                                          "host and port to those of the server to add.");
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.findChild<QScrollArea*>()->horizontalScrollBar()->maximum(), 0) << "the note is whole in sight";
    std::filesystem::create_directories(pictures);
    EXPECT_TRUE(settings.grab().save(QString::fromStdString((pictures / "queue-added-twice.png").string())));
    const auto stored = [&] {
        return Support::run({"xmllint", "--xpath", "//Server/text()", file}).output;
    };
    EXPECT_EQ(stored(), "localhost:26692\nlocalhost:26693\nlocalhost:26694\n");
    // The user sets the added row to the queue that was wanted; a queue of the default port keeps its port too.
    qobject_cast<QSpinBox*>(table->cellWidget(2, 1))->setValue(27000);
    table->selectRow(1);
    QTest::mouseClick(queues->findChild<QPushButton*>("remove"), Qt::LeftButton);
    EXPECT_EQ(stored(), "localhost:26692\nlocalhost:27000\n");
}

TEST(ServiceTypeWidget, SaysWhenItsListCannotBeWritten)
{
    const Support::TempDir folder;
    Support::writeFile(folder / "taken", "a file where the list's folder would be");
    ServiceTypeWidget type(storeKind(folder / "taken/WebAPIList.csv"));
    type.addInstance({"localhost", 443, true, false});
    QString error;
    EXPECT_FALSE(type.saveInstances(&error));
    EXPECT_THAT(error.toStdString(), HasSubstr("could not be written"));
}

TEST(StatusPage, SummarisesWhetherEveryServerAnswers)
{
    const Support::TempDir home;
    const Support::ScopedVariable config("XDG_CONFIG_HOME", home.path());
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
    Support::writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
                       "127.0.0.1," + std::to_string(listening.serverPort()) + ",0\n");

    ServicesManager manager;
    manager.initialiseStandardServices({}); // a list that names a server offers its kind
    ServiceListWidget services(manager);
    ASSERT_EQ(services.types().size(), 1u);
    ServiceTypeWidget* type = services.types().front();
    StatusPage status(nullptr, &services);
    QSignalSpy summaries(&status, &StatusPage::statusSummary);
    EXPECT_FALSE(status.overallStatus());

    ASSERT_TRUE(waitForEvents([&] { return type->instances().front()->isReady(); }));
    EXPECT_TRUE(status.overallStatus());
    ASSERT_FALSE(summaries.isEmpty());
    EXPECT_TRUE(summaries.back().front().toBool());

    listening.close();
    ASSERT_TRUE(waitForEvents([&] { return !type->instances().front()->isReady(); }, 8000)); // at the next probe
    EXPECT_FALSE(summaries.back().front().toBool());
}

namespace {

/// Records the choices that reach a page's own handler.
class RecordingPage : public ServicePage {
public:
    using ServicePage::ServicePage;
    std::vector<ServiceInstanceAbstract*> chosen;
    /// The server that was current as each choice came.
    std::vector<ServiceInstanceAbstract*> before;

protected:
    void setCurrentInstance(ServiceInstanceWidgetBase* instance) override
    {
        before.push_back(getCurrentInstance());
        ServicePage::setCurrentInstance(instance);
        chosen.push_back(getCurrentInstance());
    }
};

} // namespace

TEST(ServicePage, ItsFirstChoiceAndEachLaterOneReachTheDerivedPage)
{
    const Support::TempDir folder;
    const std::string list = folder / "WebAPIList.csv";
    Support::writeFile(list, "a,1,0\nb,2,0\n");
    ServiceTypeWidget type(storeKind(list));
    RecordingPage page(nullptr, {&type});
    ASSERT_TRUE(waitForEvents([&] { return !page.chosen.empty(); }));
    EXPECT_EQ(page.chosen.front(), type.instances()[0]);
    page.selectInstance(type.instances()[1]);
    EXPECT_EQ(page.getCurrentInstance(), type.instances()[1]);
    type.removeInstance(type.instances()[1]);
    EXPECT_EQ(page.getCurrentInstance(), type.instances()[0]); // a removed server is no longer current
    EXPECT_EQ(page.before.back(), nullptr);
    EXPECT_EQ(page.instanceWidgets().size(), 1u);
    // Another server added: the rows are made anew, and the current one is chosen again as itself, which the
    // derived pages read as no change of server.
    ServiceInstanceAbstract* current = page.getCurrentInstance();
    const std::size_t choices = page.chosen.size();
    type.addInstance({"c", 3, false});
    EXPECT_EQ(page.instanceWidgets().size(), 2u);
    ASSERT_EQ(page.chosen.size(), choices + 1);
    EXPECT_EQ(page.chosen.back(), current);
    EXPECT_EQ(page.before.back(), current);
}
