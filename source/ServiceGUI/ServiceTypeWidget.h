#pragma once

#include "ServiceGUI/ServiceInstance.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QTableWidget;

namespace ServiceGUI {

/// One kind of service on the settings page: its servers, which the user adds and removes, kept in the user's server
/// list "<host>,<port>,<secure>[,<ignore SSL errors>]" a line, and the settings widget of the kind if it has one.
class ServiceTypeWidget : public QWidget {
    Q_OBJECT

public:
    struct Description {
        QString kind;        ///< "Queue", "ModelStore", "Gateway", "Scheduler", "Library"
        QString serviceName; ///< "Queue", "ModelStoreServer", "GatewayServer", ...
        QString title;       ///< shown to the user
        QString listFile;    ///< the server list; empty for a kind whose servers are kept elsewhere
        int defaultPort = 0;
        bool offersIgnoreSslErrors = false;
        int probeIntervalMs = 0; ///< how often its servers are tried; 0: never, and they are never ready
    };

    ServiceTypeWidget(const Description& description, QWidget* parent = nullptr);

    /// The service name with `serviceName` set, else the kind.
    QString name(bool serviceName) const { return serviceName ? description_.serviceName : description_.kind; }
    const Description& description() const { return description_; }

    const std::vector<ServiceInstanceAbstract*>& instances() const { return instances_; }
    ServiceInstanceAbstract* addInstance(const ServiceInstanceAbstract::Address& address);
    void removeInstance(ServiceInstanceAbstract* instance);
    /// Replaces the instances by those of the list file; a missing file gives none.
    void reloadInstances();
    /// Writes the list aside and renames it. False, with the reason, when it could not be written.
    bool saveInstances(QString* error = nullptr) const;
    /// Every instance ready.
    bool allReady() const;

    void setSettingsWidget(QWidget* widget);
    /// The settings of the server chosen in the table, which its service's constructor makes; null when it makes none.
    QWidget* instanceSettingsWidget() const { return instanceSettings_; }
    /// Chooses a row of the table, as a click does.
    void selectRow(int row);
    QWidget* settingsWidget() const { return settingsWidget_; }

    /// Reads the lines of a list; lines that are not rows of it are skipped.
    static std::vector<ServiceInstanceAbstract::Address> readList(const QString& file);

signals:
    void instancesChanged();

private:
    ServiceInstanceAbstract* makeInstance(const ServiceInstanceAbstract::Address& address);
    void fillTable();
    void showInstanceSettings();
    void slot_add();
    void slot_remove();

    Description description_;
    std::vector<ServiceInstanceAbstract*> instances_;
    QTableWidget* table_;
    QLabel* error_;
    QWidget* settingsWidget_ = nullptr;
    QWidget* instanceSettings_ = nullptr;
    QWidget* instanceSettingsArea_;
};

using TypeWidget = ServiceTypeWidget;

} // namespace ServiceGUI
