#pragma once

#include "ModelEditor/MainApplication.h"

/// The layer of a model editor that will hold its geometry: the builder, the collision rules and the view. None is
/// installed yet, so it adds nothing to the framework.
class GeometryMainApplication : public DavoroDED::MainApplication {
public:
    using DavoroDED::MainApplication::MainApplication;
};
