#pragma once

#include <QString>

#include <memory>

class QObject;
class QWidget;
class ServiceClient;

namespace ServiceGUI {

class ServiceActionsOrvixCPP;
class ServiceInstanceOrvixCPP;

/// Builds what one service needs for each of its servers: the client, the actions object and the settings widget.
/// The program files one constructor a service before `main`; the service GUI looks it up by the service's name.
class ServiceClientConstructorAbstract {
public:
    virtual QString serviceName() const = 0;
    virtual ~ServiceClientConstructorAbstract();
    /// Owned by `parent`.
    virtual ServiceClient* createClient(const QString& name, QObject* parent) = 0;
    virtual ServiceActionsOrvixCPP* createActions(QWidget* parent, ServiceInstanceOrvixCPP* instance);
    /// Under `parent`, which is the server's instance widget; none when not `wanted`.
    virtual QWidget* createSettingsWidget(QWidget* parent, bool wanted);
};

namespace ServiceClientFactory {

/// Files a constructor under its service name for the life of the program; a later one of the same name replaces it.
class RegistarBase {
public:
    explicit RegistarBase(std::unique_ptr<ServiceClientConstructorAbstract> constructor);
    ~RegistarBase();
    RegistarBase(const RegistarBase&) = delete;
    RegistarBase& operator=(const RegistarBase&) = delete;

private:
    std::unique_ptr<ServiceClientConstructorAbstract> constructor_;
};

/// Null when no constructor answers for the name.
ServiceClientConstructorAbstract* find(const QString& serviceName);

} // namespace ServiceClientFactory

} // namespace ServiceGUI
