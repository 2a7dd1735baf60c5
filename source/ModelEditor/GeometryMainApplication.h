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
    virtual void installEntityCheckers(RoomConstructor::RoomGeometryBuilder* /*builder*/) {}
    virtual void initialiseLibraries() {}
    virtual void installShapeGenerator(QWidget* /*window*/, RoomConstructor::RoomGeometryBuilder* /*builder*/) {}
    /// Given the installed templates' folder and the user's.
    virtual void initialiseTemplates(const QString& /*installed*/, const QString& /*user*/) {}

    RoomConstructor::RoomGeometryBuilder* geometryBuilder() const { return builder_.get(); }

private:
    std::unique_ptr<RoomConstructor::RoomGeometryBuilder> builder_;
};
