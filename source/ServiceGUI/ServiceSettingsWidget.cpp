#include "ServiceGUI/ServiceSettingsWidget.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ServiceGUI {

ServiceListWidget::ServiceListWidget(const ServicesManager& manager, QWidget* parent) : QWidget(parent)
{
    setObjectName("ServiceList");
    auto* layout = new QVBoxLayout(this);
    for (const ServiceTypeWidget::Description& service : manager.offeredServices()) {
        auto* type = new ServiceTypeWidget(service, this);
        connect(type, &ServiceTypeWidget::instancesChanged, this, &ServiceListWidget::changed);
        types_.push_back(type);
        layout->addWidget(type);
    }
    if (types_.empty()) {
        auto* none = new QLabel(tr("No services are installed beside this program, and no server list names one."),
                                this);
        none->setObjectName("noServices");
        none->setWordWrap(true);
        layout->addWidget(none);
    }
    layout->addStretch(1);
}

ServiceSettingsWidget::ServiceSettingsWidget(QWidget* parent, ServicesManager* manager) : QWidget(parent)
{
    setObjectName("ServiceSettingsWidget");
    static const ServicesManager none;
    list_ = new ServiceListWidget(manager ? *manager : none, this);
    auto* title = new QLabel("<h2>" + tr("Settings") + "</h2>", this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(scroll, 1);
}

std::vector<ServiceTypeWidget*> ServiceSettingsWidget::findAllServiceTypeWidgets(const QString& kind) const
{
    std::vector<ServiceTypeWidget*> found;
    for (ServiceTypeWidget* type : list_->types())
        if (type->name(false) == kind)
            found.push_back(type);
    return found;
}

ServiceTypeWidget* ServiceSettingsWidget::findServiceTypeWidget(const QString& kind) const
{
    const std::vector<ServiceTypeWidget*> found = findAllServiceTypeWidgets(kind);
    return found.empty() ? nullptr : found.front();
}

} // namespace ServiceGUI
