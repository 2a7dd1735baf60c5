#include "ModelEditor/GeometryMainApplication.h"

#include "EntityModel/ApplicationData.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include <QStandardPaths>
#include <QString>

GeometryMainApplication::GeometryMainApplication() = default;

GeometryMainApplication::~GeometryMainApplication() = default;

RoomConstructor::RoomGeometryBuilder* GeometryMainApplication::createGeometryBuilder()
{
    return new RoomConstructor::RoomGeometryBuilder;
}

void GeometryMainApplication::installGeometry(QWidget* window)
{
    builder_.reset(createGeometryBuilder());
    installCollisionRules();
    installEntityCheckers(builder_.get());
    initialiseLibraries();
    installShapeGenerator(window, builder_.get());
    initialiseTemplates(
        QString::fromStdString(RuntimeEnvironment::installPath() + "/config/Templates/TemplateProjects"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Orvix/Templates");
}
