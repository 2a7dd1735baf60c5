#include "ServiceGUI/ServicesManager.h"

#include "EntityModel/ApplicationData.h"
#include "ServiceGUI/ServiceClientFactory.h"
#include "ServiceGUI/ServiceInstanceHPC.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ServiceGUI {

namespace {

QString listFile(const std::string& serverType, const std::string& service)
{
    return QString::fromStdString(EntityModel::ApplicationData::getServerListFile(serverType, service));
}

} // namespace

ServicesManager::ServicesManager(QObject* parent) : QObject(parent) {}

std::vector<ServiceTypeWidget::Description> ServicesManager::standardServices()
{
    // Queues are offered once the program has a connection manager, gateways, schedulers and libraries' clients once
    // their client constructors are filed.
    std::vector<ServiceTypeWidget::Description> services;
    if (ServiceInstanceHPC::connectionManager())
        services.push_back({"Queue", "Queue", QCoreApplication::translate("ServicesManager", "Solver Queues"),
                            QString(), HPCServices::ConnectionId::defaultQueuePort, false, 0});
    services.insert(
        services.end(),
        {
            {"ModelStore", "ModelStoreServer", QCoreApplication::translate("ServicesManager", "Model Store"),
             listFile("ModelStoreServer", "WebAPI"), 8443, true, 2000, true}, // the store server speaks HTTPS on 8443
            {"Library", "LibraryService", QCoreApplication::translate("ServicesManager", "Library"),
             listFile("LibraryService", ""), 24771, false, 2000},
        });
    if (ServiceClientFactory::find("GatewayServer"))
        services.push_back({"Gateway", "GatewayServer", QCoreApplication::translate("ServicesManager", "Gateway"),
                            listFile("GatewayServer", ""), 8332, false, 0});
    if (ServiceClientFactory::find("SchedulerServer"))
        services.push_back({"Scheduler", "SchedulerServer", QCoreApplication::translate("ServicesManager", "Scheduler"),
                            listFile("SchedulerServer", ""), 23771, false, 0});
    return services;
}

bool ServicesManager::hasServerProgram(const QString& serviceName)
{
    // The queues' server is the suite's queue service.
    const QString program = serviceName == "Queue" ? QString("QuorvaneSolverQueue") : serviceName;
    return QFileInfo(QCoreApplication::applicationDirPath() + '/' + program).isExecutable();
}

void ServicesManager::initialiseStandardServices(const InitOptions&)
{
    offered_.clear();
    for (const ServiceTypeWidget::Description& service : standardServices())
        if (hasServerProgram(service.serviceName) || !ServiceTypeWidget::keptAddresses(service).empty())
            offered_.push_back(service);
}

} // namespace ServiceGUI
