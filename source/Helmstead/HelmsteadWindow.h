#pragma once

#include <QMainWindow>
#include <QMap>
#include <QSystemTrayIcon>

class QMenu;
class QMovie;
class QPixmap;
class SideBarWidget;

namespace ServiceGUI {
class ServiceInstanceWidgetBase;
class ServiceSettingsWidget;
class ServiceTypeWidget;
class ServicesManager;
class StatusPage;
using InstanceWidget = ServiceInstanceWidgetBase;
using TypeWidget = ServiceTypeWidget;
} // namespace ServiceGUI

/// Helmstead's main window and the owner of its tray icon: a side bar on the left chooses one of the pages of the
/// suite's services on the right. Closing it only hides it in the tray, where the icon shows the overall state of the
/// services and turns while solver jobs run.
class HelmsteadWindow : public QMainWindow {
    Q_OBJECT

public:
    /// The connection state that means a queue's connection is lost.
    static constexpr int connectionLost = 5;

    explicit HelmsteadWindow(bool testMode);
    ~HelmsteadWindow() override;

    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    QMenu* trayMenu() const { return trayMenu_; }
    QMovie* runningJobsAnimation() const { return runningJobsAnimation_; }
    const QPixmap& normalIcon() const { return *normalIcon_; }
    const QPixmap& warningIcon() const { return *warningIcon_; }
    SideBarWidget* sideBar() const { return sideBar_; }
    ServiceGUI::ServiceSettingsWidget* settingsPage() const { return settingsPage_; }
    ServiceGUI::StatusPage* statusPage() const { return statusPage_; }
    QWidget* supportPage() const { return supportPage_; }
    const QMap<QObject*, int>& runningJobs() const { return runningJobs_; }
    /// The picture that the tray shows now.
    QPixmap trayPicture() const;

    /// The edge of the tray's pictures: half the large-icon size of the plain style.
    static int trayPictureEdge();
    /// The warning picture: the normal one with the warning sign over its lower right five eighths.
    static QPixmap withWarning(const QPixmap& picture);

signals:
    void quitApplication();

public slots:
    void slot_handleStartupMessage(const QString& message);
    void slot_hide();
    void slot_show();
    void slot_activated(QSystemTrayIcon::ActivationReason reason);
    void slot_maximiseRestore(bool maximise);
    void slot_showInstanceSettings(ServiceGUI::InstanceWidget* instance);
    void slot_selectSection(ServiceGUI::TypeWidget* type);
    void slot_settings();
    void slot_about();
    /// With the state code of the sending connection: this suite's queue connections give their state as its code
    /// (`HPCServices::ConnectionState`), not in a container that shares more of it, and the code is all that is read.
    void slot_onConnectionStateChange(int state);
    void slot_updateRunningJobs(int count);
    void slot_newFrame();
    void slot_updateOverallStatus(bool ok);
    void slot_quit();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend void setupHelmsteadWindow(HelmsteadWindow& window, bool siblingProduct);
    void recordHidden(bool hidden) const;
    void setTrayPicture(const QPixmap& picture);
    void updateRunningJobs(QObject* connection, int count);

    QSystemTrayIcon* trayIcon_ = nullptr;
    QPixmap* normalIcon_ = nullptr;
    QPixmap* warningIcon_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QMovie* runningJobsAnimation_ = nullptr;
    ServiceGUI::ServicesManager* servicesManager_ = nullptr;
    ServiceGUI::ServiceSettingsWidget* settingsPage_ = nullptr;
    ServiceGUI::StatusPage* statusPage_ = nullptr;
    QWidget* supportPage_ = nullptr;
    SideBarWidget* sideBar_ = nullptr;
    QString applicationFolder_;
    QString configFolder_;
    QMap<QObject*, int> runningJobs_;
    QPixmap shownPicture_;
};

/// Fills the window: pages, side bar and tray menu. Once, right after the constructor.
void setupHelmsteadWindow(HelmsteadWindow& window, bool siblingProduct);
