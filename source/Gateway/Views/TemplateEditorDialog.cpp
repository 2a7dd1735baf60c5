#include "Gateway/Views/TemplateEditorDialog.h"

#include "EntityGUI/ListView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace IntegrationKit {

TemplateEditorDialog::TemplateEditorDialog(QWidget* parent, EntityModel::DataFactory*,
                                           const std::vector<EntityModel::Entity*>& entities,
                                           EntityModel::TypeRef templateType, EntityModel::TypeRef mapType)
    : QDialog(parent), mapType_(mapType), templates_(new DavoroDED::ListView(this)),
      maps_(new DavoroDED::ListView(this))
{
    setObjectName("TemplateEditorDialog");
    setWindowTitle(tr("SNMP Templates"));
    setSizeGripEnabled(true);
    for (EntityModel::Entity* entity : entities)
        if (entity->is(templateType))
            templateEntities_.push_back(entity);
    templates_->setObjectName("Templates");
    maps_->setObjectName("Value Mappings");
    templates_->addEntities(templateEntities_);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Templates"), this));
    left->addWidget(templates_, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(tr("Value Mappings"), this));
    right->addWidget(maps_, 1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(templates_, &DavoroDED::ListView::currentEntityChanged, this, &TemplateEditorDialog::showMapsOf);
    showMapsOf(templates_->currentEntity());
    resize(900, 600);
}

void TemplateEditorDialog::showMapsOf(EntityModel::Entity* entity)
{
    maps_->clearEntities();
    if (!entity)
        return;
    maps_->addEntities(entity->getOwnedChildEntitiesOfType(mapType_));
}

void TemplateEditorDialog::getTemplateEntities(std::vector<EntityModel::Entity*>& entities) const
{
    entities = templateEntities_;
}

} // namespace IntegrationKit
