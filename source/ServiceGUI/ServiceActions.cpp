#include "ServiceGUI/ServiceActions.h"

#include <QMenu>
#include <QWidget>

namespace ServiceGUI {

ServiceActionsOrvixCPP::ServiceActionsOrvixCPP(QWidget* parent, ServiceInstanceOrvixCPP* instance)
    : QObject(parent), parent_(parent), instance_(instance)
{
}

void ServiceActionsOrvixCPP::registerWidget(const QString& name, QWidget* widget)
{
    widgets_.insert(name, widget);
}

void ServiceActionsOrvixCPP::registerMenu(const QString& name, QMenu* menu)
{
    menus_.insert(name, menu);
}

void ServiceActionsOrvixCPP::registerAction(const QString& key, QAction* action)
{
    actions_.insert(key, action);
}

} // namespace ServiceGUI
