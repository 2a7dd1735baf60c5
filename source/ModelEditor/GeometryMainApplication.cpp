#include "ModelEditor/GeometryMainApplication.h"

#include "EntityModel/ApplicationData.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "ModelEditor/DefaultSetter.h"
#include "ModelEditor/EditMenu.h"
#include "ModelEditor/MainWindow.h"
#include "ModelEditor/ModelChecker.h"
#include "ModelEditor/Registries.h"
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
    DavoroDED::EntityManager::getModelChecker().clear();
    DavoroDED::EntityManager::setGeometryEditor(nullptr);
    Geometry::CollisionDetector::clear();
    DavoroDED::NewEntityToolbar::clear();
    EntityModel::AttachmentHelper::clear();
}

namespace {

/// The shapes that the builder could not make.
class GeometryChecker final : public EntityModel::Checker {
public:
    explicit GeometryChecker(const RoomConstructor::RoomGeometryBuilder& builder) : builder_(builder) {}
    std::string getLabel() const override { return "Geometry"; }
    void checkEntities(const EntityModel::Entities&, std::vector<EntityModel::EntityError>& errors) override
    {
        builder_.getErrors(errors);
    }

private:
    const RoomConstructor::RoomGeometryBuilder& builder_;
};

} // namespace

void GeometryMainApplication::installEntityCheckers(RoomConstructor::RoomGeometryBuilder* builder)
{
    DavoroDED::AbstractModelChecker& checker = DavoroDED::EntityManager::getModelChecker();
    checker.setGeometryBuilder(builder);
    checker.addEntityChecker(std::make_unique<GeometryChecker>(*builder));
}

void GeometryMainApplication::installEntityPrecheckers(RoomConstructor::RoomGeometryBuilder* /*builder*/)
{
    DavoroDED::EntityManager::getModelChecker().addPrecheck(
        "References", [](EntityModel::Entity& root, std::vector<EntityModel::EntityError>& findings) {
            try {
                root.checkReferences();
            } catch (const std::exception& error) {
                findings.emplace_back(&root, "References", EntityModel::Severity::Critical, error.what());
            }
        });
}

void GeometryMainApplication::initialiseGeometryDetection()
{
    Geometry::CollisionDetector::clear();
}

RoomConstructor::RoomGeometryBuilder* GeometryMainApplication::createGeometryBuilder()
{
    return new RoomConstructor::RoomGeometryBuilder;
}

void GeometryMainApplication::installGeometry(QWidget* window)
{
    initialiseGeometryDetection();
    builder_.reset(createGeometryBuilder());
    auto* main = qobject_cast<DavoroDED::MyMainWindow*>(window);
    if (main)
        main->installEditActions();
    installCollisionRules();
    installEntityCheckers(builder_.get());
    if (main) {
        main->setModelCheck(
            [](EntityModel::Entity& root) { return DavoroDED::EntityManager::getModelChecker().check(root); });
        main->setDerivedDataCalculation(
            [](EntityModel::Entity& root) { DavoroDED::EntityManager::getModelChecker().calculate(root); });
    }
    initialiseLibraries();
    installShapeGenerator(window, builder_.get());
    initialiseTemplates(
        QString::fromStdString(RuntimeEnvironment::installPath() + "/config/Templates/TemplateProjects"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Orvix/Templates");
}
