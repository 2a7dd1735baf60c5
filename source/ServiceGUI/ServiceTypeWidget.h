#pragma once

#include "ServiceGUI/ServiceInstance.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QTableWidget;

namespace ServiceGUI {

/// One kind of service on the settings page: its servers, which the user adds and removes, and the settings widget of
/// the kind if it has one. The queues are the suite preferences' stored queues, which every program that names a queue
/// by its text reads; the other kinds' servers are kept in the user's server list
/// "<host>,<port>,<secure>[,<ignore SSL errors>]" a line.
class ServiceTypeWidget : public QWidget {
    Q_OBJECT

public:
    struct Description {
        QString kind;        ///< "Queue", "ModelStore", "Gateway", "Scheduler", "Library"
        QString serviceName; ///< "Queue", "ModelStoreServer", "GatewayServer", ...
        QString title;       ///< shown to the user
        QString listFile;    ///< the server list; empty for the queues, which the suite preferences keep
        int defaultPort = 0;
        bool offersIgnoreSslErrors = false;
        int probeIntervalMs = 0;    ///< how often its servers are tried; 0: never, and they are never ready
        bool defaultSecure = false; ///< whether its server speaks TLS out of the box
    };

    ServiceTypeWidget(const Description& description, QWidget* parent = nullptr);

    /// The service name with `serviceName` set, else the kind.
    QString name(bool serviceName) const { return serviceName ? description_.serviceName : description_.kind; }
    const Description& description() const { return description_; }

    const std::vector<ServiceInstanceAbstract*>& instances() const { return instances_; }
    ServiceInstanceAbstract* addInstance(const ServiceInstanceAbstract::Address& address);
    void removeInstance(ServiceInstanceAbstract* instance);
    /// Replaces the instances by those that are kept; a missing list file gives none.
    void reloadInstances();
    /// Writes the list aside and renames it, or stores the queues in the suite preferences. False, with the reason,
    /// when they could not be written.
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
    /// The servers kept for a kind: the stored solver queues for "Queue", else the rows of its list file. A user who
    /// has never kept a list gets this computer's own server, when it is installed or set up here.
    static std::vector<ServiceInstanceAbstract::Address> keptAddresses(const Description& description);
    /// This computer's own server of the kind: localhost, at the port that its settings file gives, else its default
    /// port, over TLS when the server speaks it out of the box.
    static ServiceInstanceAbstract::Address defaultAddress(const Description& description);
    /// The program that serves the kind.
    static QString serverProgram(const Description& description);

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
