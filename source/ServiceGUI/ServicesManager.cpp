#include "ServiceGUI/ServicesManager.h"

#include "EntityModel/ApplicationData.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ServiceGUI {

namespace {

QString listFile(const std::string& name)
{
    return QString::fromStdString(EntityModel::ApplicationData::getServerListFile(name, ""));
}

} // namespace

ServicesManager::ServicesManager(QObject* parent) : QObject(parent) {}

std::vector<ServiceTypeWidget::Description> ServicesManager::standardServices()
{
    // Queues, gateways, schedulers and libraries are offered once the clients of their services are part of the
    // program; until then a list that names one changes nothing.
    return {
        {"ModelStore", "ModelStoreServer", QCoreApplication::translate("ServicesManager", "Model Store"),
         listFile("WebAPI"), 443, true},
    };
}

bool ServicesManager::hasServerProgram(const QString& serviceName)
{
    return QFileInfo(QCoreApplication::applicationDirPath() + '/' + serviceName).isExecutable();
}

void ServicesManager::initialiseStandardServices(const InitOptions&)
{
    offered_.clear();
    for (const ServiceTypeWidget::Description& service : standardServices())
        if (hasServerProgram(service.serviceName) ||
            (!service.listFile.isEmpty() && !ServiceTypeWidget::readList(service.listFile).empty()))
            offered_.push_back(service);
}

} // namespace ServiceGUI
