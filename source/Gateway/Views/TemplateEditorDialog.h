#pragma once

#include "EntityModel/Entity.h"

#include <QDialog>

#include <vector>

namespace DavoroDED {
class ListView;
}
namespace EntityModel {
class DataFactory;
}

namespace IntegrationKit {

/// The SNMP templates of a gateway server, one at a time on a property sheet below their list, with their value
/// mappings, which are entities of the map type within each template.
class TemplateEditorDialog : public QDialog {
    Q_OBJECT

public:
    TemplateEditorDialog(QWidget* parent, EntityModel::DataFactory* factory,
                         const std::vector<EntityModel::Entity*>& entities, EntityModel::TypeRef templateType,
                         EntityModel::TypeRef mapType);

    /// The templates of the list: those of the template type.
    void getTemplateEntities(std::vector<EntityModel::Entity*>& entities) const;
    DavoroDED::ListView* templateList() const { return templates_; }
    DavoroDED::ListView* mapList() const { return maps_; }

private:
    void showMapsOf(EntityModel::Entity* entity);

    std::vector<EntityModel::Entity*> templateEntities_;
    EntityModel::TypeRef mapType_;
    DavoroDED::ListView* templates_;
    DavoroDED::ListView* maps_;
};

} // namespace IntegrationKit
