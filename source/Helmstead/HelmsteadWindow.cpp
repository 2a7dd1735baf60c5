#include "Helmstead/HelmsteadWindow.h"

#include "EntityGUI/CustomStyle.h"
#include "EntityGUI/GUIPreference.h"
#include "EntityGUI/HelpSystem.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/InternationalTextItem.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/CurrentReleaseUpdater.h"
#include "EntityModel/Preferences.h"
#include "EntityModel/UpdateManager.h"
#include "Foundation/BuildBanner.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "Foundation/Qt/OwnSettings.h"
#include "Helmstead/SideBarWidget.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "Stowhaven/EditorContext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCommonStyle>
#include <QFileInfo>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

const QString hiddenKey = QString("/") + "Helmstead" + "/hidden";

QSettings helmsteadSettings()
{
    OwnSettings::makeOrganizationFolder("Veltrane");
    return QSettings(QSettings::UserScope, "Veltrane", "Helmstead");
}

std::string preferenceFolder()
{
    if (RuntimeEnvironment::inDevStudio())
        return RuntimeEnvironment::devRoot() + "/source/DavoroDED/config/";
    return QCoreApplication::applicationDirPath().toStdString() + "/config/";
}

/// Preference files that an installation may leave out are passed over. There are no files of default values beside
/// the definition: its attributes carry their defaults.
void initialisePreferences()
{
    const std::string folder = preferenceFolder();
    try {
        EntityModel::UserPreference::initialisePreferences(
            folder + "UserPreferences.xml", EntityModel::ApplicationData::getUserPreferenceFile("Helmstead"));
    } catch (const std::exception& error) {
        qWarning("The user preferences were not read: %s", error.what());
    }
    const std::string hpcFolder = RuntimeEnvironment::inDevStudio()
                                      ? RuntimeEnvironment::devRoot() + "/source/HPCServices/config/"
                                      : QCoreApplication::applicationDirPath().toStdString() + "/config/";
    std::vector<std::string> definitions;
    for (const std::string& file : {folder + "SuitePreferences.xml", hpcFolder + "HPCServicesDataDefinition.xml"})
        if (QFileInfo::exists(QString::fromStdString(file)))
            definitions.push_back(file);
    try {
        EntityModel::SuitePreference::instance().initialize(definitions,
                                                            EntityModel::ApplicationData::getSuitePreferenceFile());
    } catch (const std::exception& error) {
        qWarning("The suite preferences were not read: %s", error.what());
    }
}

} // namespace

int HelmsteadWindow::trayPictureEdge()
{
    const QCommonStyle plain;
    return static_cast<int>(static_cast<float>(plain.pixelMetric(QStyle::PM_LargeIconSize)) * 0.03125f * 16.0f);
}

QPixmap HelmsteadWindow::withWarning(const QPixmap& picture)
{
    QPixmap result = picture;
    const int w = picture.width();
    const int h = picture.height();
    const int width = static_cast<int>(std::lround(w / 8.0)) + static_cast<int>(std::lround(w / 2.0));
    const int height = static_cast<int>(std::lround(h / 8.0)) + static_cast<int>(std::lround(h / 2.0));
    QPainter painter(&result);
    const QRect corner(w - width, h - height, width, height);
    painter.drawPixmap(corner, DavoroDED::IconFactory::getIcon("warning", false).pixmap(corner.size()));
    return result;
}

HelmsteadWindow::HelmsteadWindow(bool testMode) : QMainWindow(nullptr)
{
    setObjectName("Orvix Helmstead");
    QString title = tr("Helmstead") + " - " + QString::fromStdString(FileSystem::MachineInfo::computername());
    if (geteuid() == 0)
        title += " [" + tr("Administrator") + "]";
    setWindowTitle(title);
    setMinimumSize(200, 200);
    QGuiApplication::setQuitOnLastWindowClosed(testMode);

    applicationFolder_ = QCoreApplication::applicationDirPath() + "/";
    configFolder_ = applicationFolder_ + "config/";
    const bool devStudio = RuntimeEnvironment::inDevStudio();
    const QString devRoot = QString::fromStdString(RuntimeEnvironment::devRoot());

    DavoroDED::IconFactory::initialiseIcons();
    if (devStudio) {
        // The icons of a build in the source tree: each module that draws on this window keeps its own, and the
        // shared ones are in config/icons. The help's image folder and a release icon folder hold none here, so they
        // are not searched, and modules that draw nothing here are left out of the list.
        for (const char* module :
             {"DavoroDED", "EntityGUI", "Helmstead", "GatewayServer", "SchedulerServer", "LibraryService"})
            DavoroDED::IconFactory::addSearchPath(devRoot + "/source/" + module + "/icons");
        DavoroDED::IconFactory::addSearchPath(devRoot + "/config/icons");
    } else {
        DavoroDED::IconFactory::addSearchPath(applicationFolder_ + "icons/");
    }

    DavoroDED::HelpSystem::initialise(devStudio ? devRoot + "/help/" : applicationFolder_ + "help/", "Helmstead");
    EditorContext::setF1HelpInstaller(&DavoroDED::WhatsThis::setupF1Help); // the store's dialogs too

    const int edge = trayPictureEdge();
    normalIcon_ = new QPixmap(
        DavoroDED::IconFactory::getICOIcon("Helmstead", false).pixmap(QSize(edge, edge), QIcon::Normal, QIcon::Off));
    warningIcon_ = new QPixmap(withWarning(*normalIcon_));
    setWindowIcon(DavoroDED::IconFactory::getICOIcon("Helmstead", true));

    // Only where the desktop has a tray: an icon that nothing shows would leave a hidden window with no way back, so
    // without one the program keeps to its window (main.cpp, closeEvent).
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_ = new QSystemTrayIcon(QIcon(*normalIcon_), qApp);
        trayIcon_->setToolTip(tr("Helmstead ") + QString::fromStdString(std::string(releaseVersion)) +
                              (devStudio ? "  dev" : ""));
        connect(trayIcon_, &QSystemTrayIcon::activated, this, &HelmsteadWindow::slot_activated);
        trayIcon_->setVisible(true);
    }
    shownPicture_ = *normalIcon_;
    runningJobsAnimation_ = DavoroDED::IconFactory::getAnimatedIcon("solving_blue");
    // The user preferences' files have had one form in every release of this suite, so their updater is the one of
    // the present release, which takes the file as it stands; an updater of its own would have no step to do.
    EntityModel::UpdateManager::registerUpdater(
        std::make_unique<EntityModel::CurrentReleaseUpdater>("User Preferences"));

    initialisePreferences();
    QApplication::setStyle(new DavoroDED::CustomStyle);
    if (const EntityModel::Entity* preferences = EntityModel::UserPreference::instance().getRoot())
        if (const EntityModel::Attribute* language = preferences->findAttribute(EntityModel::TypeRef("Set Language"));
            language && language->isSet())
            DavoroDED::InternationalTextItem::setupI18N(qApp, QString::fromStdString(language->toString()));

    // The queues' connection manager and the services manager are made by the set-up (HelmsteadSetup.cpp), with the
    // pages that use them, as children of this window: they go with it and need no deletion of their own at the quit.
    DavoroDED::GUIPreference::restoreWindowGeometry(this, QSize(900, 600));
}

HelmsteadWindow::~HelmsteadWindow()
{
    try {
        recordHidden(isHidden());
        DavoroDED::GUIPreference::storeWindowGeometry(this);
        if (EntityModel::UserPreference::instance().getRoot())
            EntityModel::UserPreference::instance().save();
        EntityModel::UserPreference::instance().terminate();
    } catch (const std::exception& error) {
        qWarning("Helmstead did not save all its state: %s", error.what());
    }
    if (trayIcon_) {
        trayIcon_->setVisible(false);
        trayIcon_->deleteLater();
    }
    delete normalIcon_;
    delete warningIcon_;
    DavoroDED::IconFactory::clearIcons();
}

void HelmsteadWindow::recordHidden(bool hidden) const
{
    helmsteadSettings().setValue(hiddenKey, hidden);
}

void HelmsteadWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (trayIcon_) {
        slot_hide();
    } else {
        // Without a tray a hidden window could not be brought back: it only goes down to the task bar.
        showMinimized();
    }
    if (qEnvironmentVariableIsSet("KV_ORVIX_CLOSE_HELMSTEAD"))
        QTimer::singleShot(1, this, &HelmsteadWindow::slot_quit);
}

QPixmap HelmsteadWindow::trayPicture() const
{
    return shownPicture_;
}

void HelmsteadWindow::setTrayPicture(const QPixmap& picture)
{
    shownPicture_ = picture;
    if (trayIcon_)
        trayIcon_->setIcon(QIcon(picture));
}

void HelmsteadWindow::slot_handleStartupMessage(const QString& message)
{
    // What another start asked, in a user's words: the requests' own names are those of the exchange.
    const QString line = message == "Show Me"   ? "Another start of Helmstead asked to show the window."
                         : message == "Stop Me" ? "Another start of Helmstead asked this one to end."
                         : message == "Terminate Me"
                             ? "Another start of Helmstead ended this one at once."
                             : "Another start of Helmstead sent a request unknown here: " + message;
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (message == "Show Me")
        slot_show();
    else if (message == "Stop Me")
        QTimer::singleShot(1, this, &HelmsteadWindow::slot_quit);
    else if (message == "Terminate Me")
        _exit(0);
}

void HelmsteadWindow::slot_hide()
{
    showMinimized();
    hide();
    recordHidden(true);
}

void HelmsteadWindow::slot_show()
{
    show();
    showNormal();
    recordHidden(false);
}

void HelmsteadWindow::slot_activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        slot_show();
}

void HelmsteadWindow::slot_maximiseRestore(bool maximise)
{
    maximise ? showMaximized() : showNormal();
}

void HelmsteadWindow::slot_showInstanceSettings(ServiceGUI::InstanceWidget*)
{
    sideBar_->selectPage(settingsPage_);
}

void HelmsteadWindow::slot_selectSection(ServiceGUI::TypeWidget* type)
{
    if (type)
        sideBar_->selectServiceSection(type->name(true));
}

void HelmsteadWindow::slot_settings()
{
    sideBar_->selectPage(settingsPage_);
    slot_show();
}

void HelmsteadWindow::slot_about()
{
    sideBar_->selectPage(supportPage_);
    slot_show();
}

// For a connection that tells its state alone; the queues' connections also report no running jobs when lost.
void HelmsteadWindow::slot_onConnectionStateChange(int state)
{
    if (state == connectionLost)
        updateRunningJobs(sender(), 0);
}

void HelmsteadWindow::slot_updateRunningJobs(int count)
{
    updateRunningJobs(sender(), count);
}

void HelmsteadWindow::updateRunningJobs(QObject* connection, int count)
{
    try {
        runningJobs_[connection] = std::max(count, 0);
        const bool running = count > 0 || std::ranges::any_of(runningJobs_, [](int jobs) { return jobs > 0; });
        if (running) {
            if (runningJobsAnimation_ && runningJobsAnimation_->state() == QMovie::NotRunning) {
                connect(runningJobsAnimation_, &QMovie::frameChanged, this, &HelmsteadWindow::slot_newFrame,
                        Qt::UniqueConnection);
                runningJobsAnimation_->setCacheMode(QMovie::CacheAll);
                runningJobsAnimation_->start();
            }
            return;
        }
        if (runningJobsAnimation_)
            runningJobsAnimation_->stop();
        setTrayPicture(*normalIcon_);
    } catch (const std::exception&) {
        // The tray is only a display: a failure here must not end the program.
    }
}

void HelmsteadWindow::slot_newFrame()
{
    if (runningJobsAnimation_)
        setTrayPicture(runningJobsAnimation_->currentPixmap().scaled(normalIcon_->size(), Qt::KeepAspectRatio,
                                                                     Qt::SmoothTransformation));
}

void HelmsteadWindow::slot_updateOverallStatus(bool ok)
{
    if (runningJobsAnimation_ && runningJobsAnimation_->state() == QMovie::Running)
        return;
    setTrayPicture(ok ? *normalIcon_ : *warningIcon_);
}

void HelmsteadWindow::slot_quit()
{
    QTimer::singleShot(1, this, &HelmsteadWindow::slot_hide);
    if (trayIcon_)
        trayIcon_->setVisible(false);
    runningJobs_.clear();
    // The connection manager and its connections are the window's children and go with it, after the event loop,
    // so the quit need not wait for them. After the hide, so that the state that the destructor keeps is the hidden
    // one.
    QTimer::singleShot(10, this, &HelmsteadWindow::quitApplication);
}
