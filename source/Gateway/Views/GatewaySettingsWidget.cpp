#include "Gateway/Views/GatewaySettingsWidget.h"

#include "Gateway/Views/GatewayActions.h"
#include "ServiceGUI/ServicePage.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace Gateway {

GatewaySettingsWidget::GatewaySettingsWidget(QWidget* parent)
    : QWidget(parent), instanceWidget_(qobject_cast<ServiceGUI::ServiceInstanceWidgetBase*>(parent))
{
    setObjectName("GatewaySettingsWidget");
    auto* layout = new QHBoxLayout(this);
    for (const char* key : {"SNMP Templates", "Web Services Options", "Storage Options"}) {
        ServiceGUI::ServiceActionsOrvixCPP* actions =
            instanceWidget_ ? instanceWidget_->getServiceInstanceActions() : nullptr;
        QAction* action = actions ? actions->getAction(key) : nullptr;
        // A parent that is no instance widget, or an action set without the key, gives no button for it.
        if (!action)
            continue;
        // The instance widgets' own action button: a tool button that shows its action's text and follows its state.
        auto* button = new QToolButton(this);
        button->setObjectName(key);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        layout->addWidget(button, 0);
    }
    layout->addStretch(1);
}

} // namespace Gateway
