#pragma once

#include <QWidget>

namespace ServiceGUI {
class ServiceInstanceWidgetBase;
}

namespace Gateway {

/// The buttons of a gateway server's options, left to right: SNMP templates, web-service options, storage options.
/// Each runs the action of that name, whose answer opens its editor.
class GatewaySettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit GatewaySettingsWidget(QWidget* parent);

private:
    ServiceGUI::ServiceInstanceWidgetBase* instanceWidget_;
};

} // namespace Gateway
