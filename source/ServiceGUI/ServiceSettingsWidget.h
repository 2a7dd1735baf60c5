#pragma once

#include "ServiceGUI/ServicesManager.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ServiceGUI {

class ServiceInstanceWidgetBase;
using InstanceWidget = ServiceInstanceWidgetBase;

/// The list of the offered kinds of service, each with its servers and settings.
class ServiceListWidget : public QWidget {
    Q_OBJECT

public:
    ServiceListWidget(const ServicesManager& manager, QWidget* parent = nullptr);
    const std::vector<ServiceTypeWidget*>& types() const { return types_; }

signals:
    void changed();

private:
    std::vector<ServiceTypeWidget*> types_;
};

/// The settings page: every kind of service that the manager offers, and the servers of each.
class ServiceSettingsWidget : public QWidget {
    Q_OBJECT

public:
    ServiceSettingsWidget(QWidget* parent, ServicesManager* manager);

    ServiceListWidget* serviceList() const { return list_; }
    /// By kind ("Queue").
    std::vector<ServiceTypeWidget*> findAllServiceTypeWidgets(const QString& kind) const;
    /// Null when the kind is not offered.
    ServiceTypeWidget* findServiceTypeWidget(const QString& kind) const;

signals:
    void showInstanceSettings(ServiceGUI::InstanceWidget* instance);

private:
    ServiceListWidget* list_;
};

} // namespace ServiceGUI
