#pragma once

#include "ModelEditor/MainApplication.h"

#include <memory>

class QString;

namespace RoomConstructor {
class RoomGeometryBuilder;
}

/// The layer of a model editor that holds its geometry. Once the window is made it calls, in this order,
/// `createGeometryBuilder`, `installCollisionRules`, `installEntityCheckers`, `initialiseLibraries`,
/// `installShapeGenerator` and `initialiseTemplates`. The builder is kept here for the rest of the run.
class GeometryMainApplication : public DavoroDED::MainApplication {
public:
    GeometryMainApplication();
    ~GeometryMainApplication() override;

    void installGeometry(QWidget* window) override;

    /// The application keeps what it returns.
    virtual RoomConstructor::RoomGeometryBuilder* createGeometryBuilder();
    virtual void installCollisionRules() {}
    /// The geometry layer's own checker, of the shapes that could not be made, on the builder; the window's "Check
    /// Model" and its calculation before a save then run the model checker.
    virtual void installEntityCheckers(RoomConstructor::RoomGeometryBuilder* builder);
    /// That every reference leads somewhere, checked before the entity checkers.
    virtual void installEntityPrecheckers(RoomConstructor::RoomGeometryBuilder* builder);
    /// Empties the collision detector.
    virtual void initialiseGeometryDetection();
    virtual void initialiseLibraries() {}
    virtual void installShapeGenerator(QWidget* /*window*/, RoomConstructor::RoomGeometryBuilder* /*builder*/) {}
    /// Given the installed templates' folder and the user's.
    virtual void initialiseTemplates(const QString& /*installed*/, const QString& /*user*/) {}

    RoomConstructor::RoomGeometryBuilder* geometryBuilder() const { return builder_.get(); }

private:
    std::unique_ptr<RoomConstructor::RoomGeometryBuilder> builder_;
};
