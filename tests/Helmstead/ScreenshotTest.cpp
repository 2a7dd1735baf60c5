#include "EntityModel/ApplicationData.h"
#include "EntityModel/Preferences.h"
#include "HPCClient/StoredQueues.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/SideBarWidget.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>

#include <gmock/gmock.h>

#include <filesystem>

namespace {

/// Whether the window manager, if any, has given the window the size asked of it.
bool waitUntilSized(QWidget& window, const QSize& size)
{
    for (int tries = 0; tries < 50 && window.size() != size; ++tries)
        QTest::qWait(100);
    return window.size() == size;
}

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
           "test-output/Helmstead";
}

/// Every page of the window on the virtual display, with a tray ("tray"), without ("plain"), or with the pages that
/// lists of servers add ("services").
void takeScreenshots(const std::string& variant)
{
    const bool withTray = variant == "tray";
    std::unique_ptr<Support::Process> tray;
    if (withTray) {
        tray = std::make_unique<Support::Process>(std::vector<std::string>{"wmsystemtray", "--non-wmaker"});
        ASSERT_TRUE(Support::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    }
    const std::filesystem::path folder = screenshotFolder() / variant;
    std::filesystem::create_directories(folder);
    const bool withServices = variant == "services";
    if (withServices) {
        // Lists that name servers make their kinds' pages; nothing answers on these ports.
        Support::writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
                           "127.0.0.1,9,1,0\n");
        Support::writeFile(EntityModel::ApplicationData::getServerListFile("LibraryService", ""), "127.0.0.1,9,0\n");
        for (const char* server : {"GatewayServer", "SchedulerServer"})
            Support::writeFile(EntityModel::ApplicationData::getServerListFile(server, ""), "127.0.0.1,9,0\n");
        // The queues are those that the suite preferences keep.
        EntityModel::SuitePreference::instance().initialize(
            {Support::sourcePath("config/SuitePreferences.xml"),
             Support::sourcePath("config/HPCServicesDataDefinition.xml")},
            EntityModel::ApplicationData::getSuitePreferenceFile());
        HPCServices::StoredQueues::add({"127.0.0.1", 9, HPCServices::ConnectionType::QuorvaneSolverQueue});
    }

    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    EXPECT_EQ(window.trayIcon() != nullptr, withTray);
    if (withServices) {
        EXPECT_THAT(window.sideBar()->labels(),
                    testing::ElementsAre("Status", "Solving", "Integrate", "Scheduler", "Library", "Model Store",
                                         "Settings", "Support"));
        // Each service type chooses its page's button; a name of no page leaves the choice where it was.
        SideBarWidget& bar = *window.sideBar();
        const std::pair<QString, QString> sections[] = {
            {"Suite Settings", "Settings"},   {"Integrated", "Solving"},           {"GatewayServer", "Integrate"},
            {"Dev Queue", "Solving"},         {"LibraryService", "Library"},       {"Queue", "Solving"},
            {"SchedulerServer", "Scheduler"}, {"ModelStoreServer", "Model Store"}, {"Nonsense", "Model Store"}};
        for (const auto& [type, label] : sections) {
            bar.selectServiceSection(type);
            EXPECT_TRUE(bar.buttonOf(label)->isChecked()) << type.toStdString();
        }
    }
    if (withTray) {
        // A single click leaves the window in the tray; a double click shows it.
        window.slot_activated(QSystemTrayIcon::Trigger);
        EXPECT_FALSE(window.isVisible());
        window.slot_activated(QSystemTrayIcon::DoubleClick);
    } else {
        window.slot_show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const QString& label : window.sideBar()->labels()) {
        QTest::mouseClick(window.sideBar()->buttonOf(label), Qt::LeftButton);
        QTest::qWait(100);
        const QString file = QString::fromStdString((folder / ("page-" + label.toStdString() + ".png")).string());
        ASSERT_TRUE(window.grab().save(file)) << file.toStdString();
    }
    if (withServices) {
        // At a small size the Integrate page's buttons keep their own room: none is drawn over another.
        QTest::mouseClick(window.sideBar()->buttonOf("Integrate"), Qt::LeftButton);
        window.resize(420, 300);
        ASSERT_TRUE(waitUntilSized(window, QSize(420, 300)));
        QWidget* page = window.findChild<QWidget*>("GatewayServicePage");
        ASSERT_NE(page, nullptr);
        std::vector<std::pair<QString, QRect>> shown;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(&window) && !button->visibleRegion().isEmpty()) {
                // A button squeezed below its label draws the label over the next one.
                EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();
                shown.emplace_back(button->text().isEmpty() ? button->objectName() : button->text(),
                                   QRect(button->mapTo(&window, QPoint(0, 0)), button->size()));
            }
        EXPECT_GE(shown.size(), 4u) << "Import, iButton, View Logs and Refresh are on the page";
        for (std::size_t one = 0; one < shown.size(); ++one)
            for (std::size_t other = one + 1; other < shown.size(); ++other)
                EXPECT_FALSE(shown[one].second.intersects(shown[other].second))
                    << shown[one].first.toStdString() << " and " << shown[other].first.toStdString();
        // The page's own scroll bar shows, once the resize has reached the scroll area, and reaches Refresh, the last
        // of the row.
        auto* area = page->findChild<QScrollArea*>("contentScroll");
        ASSERT_NE(area, nullptr);
        QScrollBar* across = area->horizontalScrollBar();
        const auto laidOut = [&] {
            return across->isVisible() && across->parentWidget()->geometry().bottom() < area->height() &&
                   area->viewport()->geometry().bottom() < across->parentWidget()->geometry().top();
        };
        for (int tries = 0; tries < 50 && !laidOut(); ++tries)
            QTest::qWait(100);
        EXPECT_TRUE(across->isVisible()) << "the page holds more than the window shows, with no scroll bar";
        // As the display shows it.
        const auto shoot = [&](const char* name) {
            QTest::qWait(200);
            const QString file = QString::fromStdString((folder / name).string());
            ASSERT_TRUE(window.screen()->grabWindow(window.winId()).save(file)) << file.toStdString();
        };
        shoot("page-Integrate-420x300.png");
        EXPECT_LE(area->mapTo(&window, QPoint(area->width(), area->height())).x(), window.width());
        EXPECT_LE(area->mapTo(&window, QPoint(area->width(), area->height())).y(), window.height());
        QAbstractButton* refresh = nullptr;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
            if (button->text() == "Refresh")
                refresh = button;
        ASSERT_NE(refresh, nullptr);
        across->setValue(across->maximum());
        QTest::qWait(100);
        const QRect reached(refresh->mapTo(area->viewport(), QPoint(0, 0)), refresh->size());
        EXPECT_TRUE(area->viewport()->rect().contains(reached)) << "Refresh lies beyond the scroll bar's end";
        shoot("page-Integrate-420x300-scrolled.png");
    }
    QMenu* menu = window.trayMenu();
    menu->popup(window.geometry().center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(100);
    ASSERT_TRUE(menu->grab().save(QString::fromStdString((folder / "tray-menu.png").string())));
    menu->hide();
    // The whole screen, with the tray's dock where there is one.
    QTest::qWait(300);
    ASSERT_TRUE(
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString((folder / "screen.png").string())));
}

} // namespace

// Drawn on a real X server: the test starts itself again under Xvfb for each variant.
TEST(Screenshots, EveryPageWithAndWithoutATray)
{
    if (Support::underXvfb()) {
        const char* variant = std::getenv("HELMSTEAD_SCREENSHOT_VARIANT");
        ASSERT_NE(variant, nullptr);
        takeScreenshots(variant);
        return;
    }
    const Support::TempDir home;
    for (const std::string variant : {"tray", "plain", "services"}) {
        const std::filesystem::path folder = screenshotFolder() / variant;
        std::filesystem::remove_all(folder);
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / (variant + "/config"),
                                                                  "XDG_DATA_HOME=" + home / (variant + "/data"),
                                                                  "HELMSTEAD_SCREENSHOT_VARIANT=" + variant});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const char* page :
             {"page-Status.png", "page-Settings.png", "page-Support.png", "tray-menu.png", "screen.png"})
            EXPECT_TRUE(Support::isPng(folder / page)) << variant << '/' << page;
        if (variant == "services") {
            for (const char* page :
                 {"page-Solving.png", "page-Integrate.png", "page-Scheduler.png", "page-Integrate-420x300.png",
                  "page-Integrate-420x300-scrolled.png"})
                EXPECT_TRUE(Support::isPng(folder / page)) << variant << '/' << page;
        }
    }
}
