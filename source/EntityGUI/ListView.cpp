#include "EntityGUI/ListView.h"

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/EntityTreeNode.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/EntityEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace DavoroDED {

using EntityModel::Entity;

ListView::ListView(QWidget* parent)
    : QWidget(parent), list_(new QListWidget(this)), sheet_(new PropertySheet(this)),
      add_(new QPushButton(tr("Add"), this)), remove_(new QPushButton(tr("Remove"), this)), error_(new QLabel(this))
{
    setObjectName("ListView");
    list_->setObjectName("EntityList");
    add_->setObjectName("Add");
    remove_->setObjectName("Remove");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(list_);
    splitter->addWidget(sheet_);
    splitter->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(splitter, 1);
    // A value that the sheet refuses is said below it, as the options dialogs say theirs.
    error_->setObjectName("error");
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #b00020");
    error_->hide();
    layout->addWidget(error_);
    const auto say = [this](const QString& reason) {
        error_->setText(reason);
        error_->show();
    };
    connect(sheet_, &PropertySheet::editFailed, this, say);
    connect(this, &ListView::editFailed, this, say);
    connect(sheet_, &PropertySheet::valueEdited, error_, &QLabel::hide);
    connect(add_, &QPushButton::clicked, this, &ListView::slot_add);
    connect(remove_, &QPushButton::clicked, this, &ListView::slot_remove);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int) {
        error_->hide();
        sheet_->setEntity(currentEntity());
        remove_->setEnabled(currentEntity() != nullptr);
        emit currentEntityChanged(currentEntity());
    });
    add_->setEnabled(false);
    remove_->setEnabled(false);
}

void ListView::setLink(Entity* owner, const EntityModel::AttributePath& link)
{
    owner_ = owner;
    link_ = link;
    repopulate();
}

void ListView::addEntities(const EntityModel::Entities& entities)
{
    owner_ = nullptr;
    shown_.insert(shown_.end(), entities.begin(), entities.end());
    repopulate();
}

void ListView::clearEntities()
{
    owner_ = nullptr;
    shown_.clear();
    repopulate();
}

void ListView::setAddHandler(std::function<void()> handler)
{
    addHandler_ = std::move(handler);
    add_->setEnabled(owner_ || addHandler_);
}

void ListView::repopulate()
{
    const Entity* current = currentEntity();
    if (owner_) {
        EntityModel::EntityLink* link =
            owner_->findAttribute(link_) ? owner_->findAttribute(link_)->getLink() : nullptr;
        shown_ = link ? link->getEntities() : EntityModel::Entities{};
    }
    ids_.clear();
    for (const Entity* entity : shown_)
        ids_.push_back(entity->getID());
    {
        const QSignalBlocker quiet(list_);
        list_->clear();
        for (const Entity* entity : shown_) {
            auto* item = new QListWidgetItem(EntityTreeNode::iconOf(*entity), EntityTree::displayText(*entity), list_);
            item->setToolTip(QString::fromStdString(entity->getType().getName()));
        }
    }
    add_->setEnabled(owner_ || addHandler_);
    setCurrentEntity(current && std::find(shown_.begin(), shown_.end(), current) != shown_.end() ? current
                     : shown_.empty()                                                            ? nullptr
                                                                                                 : shown_.front());
}

Entity* ListView::currentEntity() const
{
    const int row = list_->currentRow();
    return row >= 0 && row < int(shown_.size()) ? shown_[std::size_t(row)] : nullptr;
}

void ListView::setCurrentEntity(const Entity* entity)
{
    const auto found = std::find(shown_.begin(), shown_.end(), entity);
    const int row = found == shown_.end() ? -1 : int(found - shown_.begin());
    if (row == list_->currentRow()) {
        sheet_->setEntity(currentEntity());
        remove_->setEnabled(currentEntity() != nullptr);
        return;
    }
    list_->setCurrentRow(row);
}

void ListView::addOfType(EntityModel::TypeRef type)
{
    try {
        Entity& made = EntityModel::EntityEditor::createEntity(type, *owner_, link_);
        repopulate();
        setCurrentEntity(&made);
    } catch (const EntityModel::ModelError& error) {
        emit editFailed(QString::fromStdString(error.what()));
    }
}

void ListView::slot_add()
{
    if (addHandler_) {
        addHandler_();
        repopulate();
        return;
    }
    if (!owner_)
        return;
    const EntityModel::Attribute* link = owner_->findAttribute(link_);
    if (!link || !link->getLink())
        return;
    const auto& types = link->getDefinition().options;
    if (types.size() == 1) {
        addOfType(types.front());
        return;
    }
    QMenu menu(this);
    for (EntityModel::TypeRef type : types)
        menu.addAction(QString::fromStdString(type.getName()), this, [this, type] { addOfType(type); });
    menu.exec(add_->mapToGlobal(QPoint(0, add_->height())));
}

void ListView::slot_remove()
{
    Entity* entity = currentEntity();
    if (!entity)
        return;
    try {
        if (entity->getOwnerLink())
            EntityModel::EntityEditor::deleteEntity(*entity);
        if (!owner_)
            forget({entity->getID()});
    } catch (const EntityModel::ModelError& error) {
        emit editFailed(QString::fromStdString(error.what()));
    }
    repopulate();
}

void ListView::forget(const std::vector<EntityModel::ID>& deleted)
{
    for (std::size_t i = shown_.size(); i-- > 0;)
        if (std::find(deleted.begin(), deleted.end(), ids_[i]) != deleted.end()) {
            shown_.erase(shown_.begin() + std::ptrdiff_t(i));
            ids_.erase(ids_.begin() + std::ptrdiff_t(i));
        }
}

void ListView::entitiesChanged(const ChangeSet& changes)
{
    if (!owner_ && !changes.deleted.empty()) {
        // The entities are gone: only their IDs may be read.
        forget(changes.deleted);
        repopulate();
        return;
    }
    if (owner_ && (!changes.added.empty() || !changes.deleted.empty() || !changes.moved.empty())) {
        repopulate();
        return;
    }
    for (int row = 0; row < list_->count() && row < int(shown_.size()); ++row)
        if (std::find(changes.modified.begin(), changes.modified.end(), shown_[std::size_t(row)]) !=
            changes.modified.end())
            list_->item(row)->setText(EntityTree::displayText(*shown_[std::size_t(row)]));
}

} // namespace DavoroDED
