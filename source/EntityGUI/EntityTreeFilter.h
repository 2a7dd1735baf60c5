#pragma once

#include "EntityModel/Entity.h"

#include <QString>

#include <string>

namespace DavoroDED {

/// Which entities a tree shows. An entity that is not accepted is still shown when one below it is, so that the
/// accepted ones keep their place in the model.
class EntityTreeFilter {
public:
    virtual ~EntityTreeFilter() = default;
    virtual bool accepts(const EntityModel::Entity& entity) const = 0;
};

/// Accepts the entities whose name or type holds the text, without regard to case; an empty text accepts all.
class StringEntityTreeFilter : public EntityTreeFilter {
public:
    explicit StringEntityTreeFilter(const std::string& text);
    bool accepts(const EntityModel::Entity& entity) const override;
    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace DavoroDED
