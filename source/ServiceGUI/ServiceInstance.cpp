#include "ServiceGUI/ServiceInstance.h"

#include "ServiceGUI/ServiceTypeWidget.h"

namespace ServiceGUI {

ServiceInstanceAbstract::ServiceInstanceAbstract(ServiceTypeWidget* type, const Address& address)
    : QObject(type), type_(type), address_(address)
{
}

void ServiceInstanceAbstract::setAddress(const Address& address)
{
    address_ = address;
    emit stateChanged();
}

void ServiceInstanceAbstract::setStatusText(const QString& text)
{
    if (text == status_)
        return;
    status_ = text;
    emit stateChanged();
}

} // namespace ServiceGUI
