#pragma once

#include "EntityGUI/ObserverManager.h"
#include "ServiceGUI/ServicePage.h"

class QTabWidget;
class QToolButton;
class ServiceMessage;

/// The page of the gateway servers: the current server's data sources and devices in two tabs, with its imports,
/// iButton loggers and log on the tool row. Edits that this program makes to entities go to the server.
class GatewayServicePage : public ServiceGUI::ServicePage, public DavoroDED::Observer {
    Q_OBJECT

public:
    GatewayServicePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& types);

    QToolButton* importButton() const { return import_; }
    QToolButton* iButtonButton() const { return iButton_; }
    QToolButton* viewLogsButton() const { return viewLogs_; }
    QToolButton* refreshButton() const { return refresh_; }
    QTabWidget* tabs() const { return tabs_; }

    void entitiesChanged(const DavoroDED::ChangeSet& changes) override;

public slots:
    void slot_refreshDeviceList();

protected:
    void setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instance) override;

private:
    /// A server that connects after it was chosen gets its tabs then.
    void instanceStateChanged();
    /// The note while the current server is not connected.
    void showNotConnected();
    void send(const ServiceMessage& message) const;

    QToolButton* import_;
    QToolButton* iButton_;
    QToolButton* viewLogs_;
    QToolButton* refresh_;
    QTabWidget* tabs_;
    QMetaObject::Connection watched_;
};
