#pragma once

#include <QAction>
#include <QMap>
#include <QObject>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class ServiceClient;

namespace ServiceGUI {

class ServiceInstanceOrvixCPP;

/// The commands of one server: the widgets and menus that its pages show, filed by name.
class ServiceActionsOrvixCPP : public QObject {
    Q_OBJECT

public:
    ServiceActionsOrvixCPP(QWidget* parent, ServiceInstanceOrvixCPP* instance);

    ServiceInstanceOrvixCPP* getInstance() const { return instance_; }
    QWidget* parentWidget() const { return parent_; }
    /// Null for a name that nothing was filed under.
    QWidget* getWidget(const QString& name) const { return widgets_.value(name); }
    QMenu* getMenu(const QString& name) const { return menus_.value(name); }
    /// The action filed under an untranslated key; null for a key that nothing was filed under.
    QAction* getAction(const QString& key) const { return actions_.value(key); }

    /// Enables what applies to the server's state.
    virtual void refreshActionStates() {}
    /// Told when the server's client is made.
    virtual void attachServiceClient(ServiceClient*) {}

protected:
    void registerWidget(const QString& name, QWidget* widget);
    void registerMenu(const QString& name, QMenu* menu);
    void registerAction(const QString& key, QAction* action);

private:
    QWidget* parent_;
    ServiceInstanceOrvixCPP* instance_;
    QMap<QString, QPointer<QWidget>> widgets_;
    QMap<QString, QPointer<QMenu>> menus_;
    QMap<QString, QPointer<QAction>> actions_;
};

} // namespace ServiceGUI
