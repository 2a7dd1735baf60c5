#include "ModelEditor/GeometryMainApplication.h"

#include "EntityModel/ApplicationData.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "ModelEditor/DefaultSetter.h"
#include "ModelEditor/EditMenu.h"
#include "ModelEditor/MainWindow.h"
#include "ModelEditor/View3D.h"

#include <QStandardPaths>
#include <QString>

GeometryMainApplication::GeometryMainApplication() = default;

GeometryMainApplication::~GeometryMainApplication()
{
    // The tools and actions of this run's views go with it.
    DavoroDED::View3D::clearCreators();
    DavoroDED::EditMenu::clearSignalConnectors();
    DavoroDED::DefaultSetters::clear();
}

RoomConstructor::RoomGeometryBuilder* GeometryMainApplication::createGeometryBuilder()
{
    return new RoomConstructor::RoomGeometryBuilder;
}

void GeometryMainApplication::installGeometry(QWidget* window)
{
    builder_.reset(createGeometryBuilder());
    if (auto* main = qobject_cast<DavoroDED::MyMainWindow*>(window))
        main->installEditActions();
    installCollisionRules();
    installEntityCheckers(builder_.get());
    initialiseLibraries();
    installShapeGenerator(window, builder_.get());
    initialiseTemplates(
        QString::fromStdString(RuntimeEnvironment::installPath() + "/config/Templates/TemplateProjects"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Orvix/Templates");
}
