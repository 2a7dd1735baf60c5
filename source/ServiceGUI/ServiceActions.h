#pragma once

#include <QAction>
#include <QDialog>
#include <QMap>
#include <QObject>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QDialog;
class QPlainTextEdit;
class QTimer;
class ServiceClient;
class ServiceMessage;

namespace ServiceGUI {

class ServiceInstanceOrvixCPP;

/// The commands of one server: the actions, widgets and menus that its pages show, filed by name. Every server has
/// "View Log", which asks it for the last lines of its log ("GetServerLog") and shows its answer ("ServerLog").
class ServiceActionsOrvixCPP : public QObject {
    Q_OBJECT

public:
    /// How long "View Log" waits for the server's answer.
    static constexpr int logAnswerTimeoutMs = 10000;

    ServiceActionsOrvixCPP(QWidget* parent, ServiceInstanceOrvixCPP* instance);

    ServiceInstanceOrvixCPP* getInstance() const { return instance_; }
    QWidget* parentWidget() const { return parent_; }
    /// Null for a name that nothing was filed under.
    QAction* getAction(const QString& name) const { return actions_.value(name); }
    QWidget* getWidget(const QString& name) const { return widgets_.value(name); }
    QMenu* getMenu(const QString& name) const { return menus_.value(name); }

    /// Enables what applies to the server's state.
    virtual void refreshActionStates() {}
    /// The window of "View Log", not modal; null before the first use.
    QDialog* logDialog() const { return logDialog_; }
    QPlainTextEdit* logText() const { return logText_; }

public slots:
    void slot_viewLog();
    /// Told when the server's client is made.
    virtual void attachServiceClient(ServiceClient*) {}

protected:
    void registerAction(const QString& name, QAction* action);
    void registerWidget(const QString& name, QWidget* widget);
    void registerMenu(const QString& name, QMenu* menu);

private:
    void showLog(const QString& text);
    void endLogRequest();

    QWidget* parent_;
    ServiceInstanceOrvixCPP* instance_;
    QMap<QString, QPointer<QAction>> actions_;
    QPointer<QDialog> logDialog_;
    QPlainTextEdit* logText_ = nullptr;
    QMetaObject::Connection logAnswer_;
    QMetaObject::Connection logLost_;
    QTimer* logTimeout_ = nullptr;
    QMap<QString, QPointer<QWidget>> widgets_;
    QMap<QString, QPointer<QMenu>> menus_;
};

} // namespace ServiceGUI
