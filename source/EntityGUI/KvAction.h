#pragma once

#include "EntityModel/Entity.h"

#include <QAction>

#include <functional>
#include <string>
#include <vector>

namespace DavoroDED {

/// A command on the selected entities: it names the entity types that it applies to (none: all), or a test of its
/// own, and runs on the selection that its menu was built for.
class KvAction : public QAction {
    Q_OBJECT

public:
    KvAction(const std::string& id, const QString& text, QObject* parent = nullptr);

    const std::string& id() const { return id_; }
    void setAppliesTo(std::vector<EntityModel::TypeRef> types) { types_ = std::move(types); }
    void setCondition(std::function<bool(const EntityModel::Entities&)> condition) { condition_ = std::move(condition); }
    /// Whether it may run on all of them; never on an empty selection unless it names no types.
    bool appliesTo(const EntityModel::Entities& selection) const;

    void setSelection(EntityModel::Entities selection) { selection_ = std::move(selection); }
    const EntityModel::Entities& selection() const { return selection_; }

signals:
    /// On `triggered`, with the selection of its menu.
    void triggeredOn(const EntityModel::Entities& selection);

private:
    std::string id_;
    std::vector<EntityModel::TypeRef> types_;
    std::function<bool(const EntityModel::Entities&)> condition_;
    EntityModel::Entities selection_;
};

} // namespace DavoroDED
