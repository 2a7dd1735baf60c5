#pragma once

#include <string>

namespace EntityModel {
class TypeRef;
}

namespace DavoroDED {

/// A provider of editing commands on entities of some types: the editor asks each registered connector whether it
/// serves a type, and makes actions of the connector's slots for those entities.
class SignalConnector {
public:
    virtual ~SignalConnector() = default;
    virtual bool canConnect(const EntityModel::TypeRef& type, const std::string& name) const = 0;
};

} // namespace DavoroDED
