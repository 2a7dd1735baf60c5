#include "ServiceGUI/ServiceClientFactory.h"

#include "ServiceGUI/ServiceActions.h"

#include <QMap>

namespace ServiceGUI {

ServiceClientConstructorAbstract::~ServiceClientConstructorAbstract() = default;

ServiceActionsOrvixCPP* ServiceClientConstructorAbstract::createActions(QWidget* parent,
                                                                        ServiceInstanceOrvixCPP* instance)
{
    return new ServiceActionsOrvixCPP(parent, instance);
}

QWidget* ServiceClientConstructorAbstract::createSettingsWidget(QWidget*, bool)
{
    return nullptr;
}

namespace ServiceClientFactory {

namespace {

QMap<QString, ServiceClientConstructorAbstract*>& registry()
{
    static QMap<QString, ServiceClientConstructorAbstract*> constructors;
    return constructors;
}

} // namespace

RegistarBase::RegistarBase(std::unique_ptr<ServiceClientConstructorAbstract> constructor)
    : constructor_(std::move(constructor))
{
    if (constructor_)
        registry().insert(constructor_->serviceName(), constructor_.get());
}

RegistarBase::~RegistarBase()
{
    if (constructor_ && registry().value(constructor_->serviceName()) == constructor_.get())
        registry().remove(constructor_->serviceName());
}

ServiceClientConstructorAbstract* find(const QString& serviceName)
{
    return registry().value(serviceName, nullptr);
}

} // namespace ServiceClientFactory

} // namespace ServiceGUI
