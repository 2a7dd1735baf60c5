#include "ModelEditor/ObjectPanel.h"

#include "EntityGUI/EntityTree.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/UndoStack.h"
#include "ModelEditor/DefaultSetter.h"
#include "ModelEditor/GeometryEditor.h"
#include "ModelEditor/MainWindow.h"
#include "ModelEditor/ModelChecker.h"
#include "ModelEditor/Registries.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace DavoroDED {

using namespace EntityModel;

FindResultsDock::FindResultsDock(QWidget* parent, const QString& title, const QString& name)
    : QDockWidget(title, parent), list_(new QListWidget)
{
    setObjectName(name);
    list_->setObjectName("FindResults");
    setWidget(list_);
    connect(list_, &QListWidget::itemSelectionChanged, this, &FindResultsDock::selectionChanged);
}

FindResultsDock::~FindResultsDock()
{
    if (ObjectPanel::ObjectPanelWidget::findResultsDock == this)
        ObjectPanel::ObjectPanelWidget::findResultsDock = nullptr;
}

void FindResultsDock::setEntities(const Entities& entities)
{
    list_->clear();
    for (const Entity* entity : entities) {
        auto* row = new QListWidgetItem(EntityTree::displayText(*entity), list_);
        row->setData(Qt::UserRole, QString::fromStdString(entity->getID()));
        row->setToolTip(QString::fromStdString(entity->getType().getName()));
    }
}

Entities FindResultsDock::entities() const
{
    Entities found;
    for (int row = 0; root_ && row < list_->count(); ++row)
        if (Entity* entity = root_->findEntity(list_->item(row)->data(Qt::UserRole).toString().toStdString()))
            found.push_back(entity);
    return found;
}

Entity* FindResultsDock::selectedEntity() const
{
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty() || !root_)
        return nullptr;
    return root_->findEntity(chosen.front()->data(Qt::UserRole).toString().toStdString());
}

void FindResultsDock::entitiesChanged(const ChangeSet& changes)
{
    // Rows go by ID, so a row whose entity is gone is found by the ID alone.
    for (int row = list_->count() - 1; row >= 0; --row) {
        const std::string id = list_->item(row)->data(Qt::UserRole).toString().toStdString();
        if (std::ranges::find(changes.deleted, ID(id)) != changes.deleted.end() || !root_ || !root_->findEntity(id))
            delete list_->takeItem(row);
    }
    for (const Entity* entity : changes.modified)
        for (int row = 0; row < list_->count(); ++row)
            if (list_->item(row)->data(Qt::UserRole).toString().toStdString() == entity->getID())
                list_->item(row)->setText(EntityTree::displayText(*entity));
}

} // namespace DavoroDED

namespace ObjectPanel {

using namespace EntityModel;

namespace {
std::vector<std::string>& preserved()
{
    static std::vector<std::string> names;
    return names;
}
} // namespace

ObjectPanelLibraryController& ObjectPanelLibraryController::instance()
{
    static ObjectPanelLibraryController controller;
    return controller;
}

void ObjectPanelLibraryController::initialise(bool offline)
{
    instance().running_ = true;
    if (!offline)
        instance().refresh();
}

void ObjectPanelLibraryController::cleanUp()
{
    instance().items_.clear();
    emit instance().itemsChanged();
}

void ObjectPanelLibraryController::terminate()
{
    instance().running_ = false;
    instance().source_ = {};
}

bool ObjectPanelLibraryController::isRunning()
{
    return instance().running_;
}

void ObjectPanelLibraryController::setSource(Source source)
{
    source_ = std::move(source);
    refresh();
}

void ObjectPanelLibraryController::refresh()
{
    items_ = running_ && source_ ? source_() : std::vector<LibraryItem>{};
    emit itemsChanged();
}

void ObjectPanelWidget::setReplacePreserver(std::vector<std::string> attributes)
{
    preserved() = std::move(attributes);
}

ObjectPanelWidget::ObjectPanelWidget(DavoroDED::MyMainWindow& window, QWidget* parent)
    : QWidget(parent), window_(window), items_(new QTreeWidget), hint_(new QLabel), add_(new QPushButton(tr("Add"))),
      replace_(new QPushButton(tr("Replace")))
{
    setObjectName("ObjectPanel");
    items_->setObjectName("LibraryItems");
    items_->setHeaderLabels({tr("Library items")});
    add_->setObjectName("AddItem");
    replace_->setObjectName("ReplaceItem");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(replace_);
    hint_->setObjectName("LibraryHint");
    hint_->setWordWrap(true);
    hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // While it shows, it has the panel to itself: a wrapped text is cut where a layout gives it one line's height.
    hint_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    hint_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint_);
    layout->addWidget(items_);
    layout->addLayout(buttons);
    connect(items_, &QTreeWidget::itemSelectionChanged, this, &ObjectPanelWidget::showValidOwners);
    connect(add_, &QPushButton::clicked, this, &ObjectPanelWidget::addChosenItem);
    connect(replace_, &QPushButton::clicked, this, &ObjectPanelWidget::replaceSelection);
    connect(&ObjectPanelLibraryController::instance(), &ObjectPanelLibraryController::itemsChanged, this,
            &ObjectPanelWidget::slot_refresh);
    slot_refresh();
}

void ObjectPanelWidget::slot_refresh()
{
    const QString chosen = chosenItem() ? chosenItem()->libraryPath : QString();
    items_->clear();
    QMap<QString, QTreeWidgetItem*> types;
    const auto& items = ObjectPanelLibraryController::instance().items();
    for (std::size_t at = 0; at < items.size(); ++at) {
        QTreeWidgetItem*& type = types[items[at].type];
        if (!type)
            type = new QTreeWidgetItem(items_, {items[at].type});
        auto* row = new QTreeWidgetItem(type, {items[at].libraryPath.section('/', -1)});
        row->setToolTip(0, items[at].libraryPath);
        row->setData(0, Qt::UserRole, int(at));
    }
    items_->sortItems(0, Qt::AscendingOrder);
    items_->expandAll();
    hint_->setText(ObjectPanelLibraryController::instance().emptyHint());
    const bool hinted = items.empty() && !hint_->text().isEmpty();
    hint_->setVisible(hinted);
    items_->setVisible(!hinted);
    add_->setVisible(!hinted);
    replace_->setVisible(!hinted);
    if (!chosen.isEmpty())
        chooseItem(chosen);
}

bool ObjectPanelWidget::chooseItem(const QString& libraryPath)
{
    for (QTreeWidgetItemIterator row(items_); *row; ++row)
        if ((*row)->toolTip(0) == libraryPath && (*row)->parent()) {
            items_->setCurrentItem(*row);
            return true;
        }
    return false;
}

const LibraryItem* ObjectPanelWidget::chosenItem() const
{
    const QTreeWidgetItem* row = items_->currentItem();
    if (!row || !row->parent())
        return nullptr;
    const auto& items = ObjectPanelLibraryController::instance().items();
    const int at = row->data(0, Qt::UserRole).toInt();
    return at >= 0 && std::size_t(at) < items.size() ? &items[std::size_t(at)] : nullptr;
}

void ObjectPanelWidget::showValidOwners()
{
    if (!findResultsDock)
        return;
    Entities owners;
    const LibraryItem* item = chosenItem();
    Entity* root = window_.model();
    findResultsDock->setRootEntity(root);
    if (item && root) {
        // Only where Add would take it: an owner that a filter of attachments refuses is no choice.
        EntityPtr chosen;
        try {
            chosen = loadChosen();
        } catch (const std::exception&) {
            // Listed by its type alone; Add says what is wrong with its file.
        }
        const TypeRef type(item->type.toStdString());
        for (Entity* entity : root->getSubtree())
            if (!entity->getAvailableEntityLinks(type).empty() &&
                (!chosen || EntityModel::AttachmentHelper::allows(*chosen, *entity)))
                owners.push_back(entity);
    }
    findResultsDock->setEntities(owners);
    if (item)
        findResultsDock->show();
}

void ObjectPanelWidget::slot_updateCurrentView()
{
    if (findResultsDock)
        if (Entity* entity = findResultsDock->selectedEntity())
            window_.tree()->selectEntities({entity});
}

EntityPtr ObjectPanelWidget::loadChosen() const
{
    const LibraryItem* item = chosenItem();
    if (!item)
        throw ModelError("No library item is chosen.");
    std::vector<EntityPtr> entities =
        EntityLoader(*EntityEditor::getDataFactory()).loadModels(item->file.toStdString());
    if (entities.empty())
        throw ModelError(item->file.toStdString() + " holds no item.");
    return entities.front()->duplicate(); // new IDs, so that it may be added more than once
}

Entity* ObjectPanelWidget::failed(const QString& what, const QString& why)
{
    lastError_ = what + "\n" + why;
    auto* box = new QMessageBox(QMessageBox::Warning, window_.windowTitle(), lastError_, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return nullptr;
}

Entity* ObjectPanelWidget::addChosenItem()
{
    Entity* owner = findResultsDock ? findResultsDock->selectedEntity() : nullptr;
    if (!owner && findResultsDock && findResultsDock->list()->count() == 0 && chosenItem())
        return failed(tr("The item could not be added."),
                      tr("Nothing in this model can hold a %1: \"Valid Object(s)\" lists none.")
                          .arg(chosenItem()->type));
    if (!owner)
        return failed(tr("The item could not be added."), tr("Choose where it goes in \"Valid Object(s)\"."));
    Entity* added = nullptr;
    try {
        EntityPtr item = loadChosen();
        if (!EntityModel::AttachmentHelper::allows(*item, *owner))
            throw ModelError("A filter of attachments refuses " + item->getType().getName() + " in " +
                             owner->getType().getName() + ".");
        const UndoStackOpener step(*owner, "Add " + chosenItem()->libraryPath.toStdString());
        added = &EntityEditor::addEntity(*owner, {}, std::move(item));
        DavoroDED::DefaultSetters::apply(*added);
        if (RoomConstructor::RoomGeometryEditor* editor = DavoroDED::EntityManager::getGeometryEditor())
            editor->placeApart(*added);
    } catch (const std::exception& error) {
        if (added)
            window_.slot_undo(); // the step is closed: it goes whole
        return failed(tr("The item could not be added."), QString::fromStdString(error.what()));
    }
    lastError_.clear();
    window_.tree()->selectEntities({added});
    return added;
}

Entity* ObjectPanelWidget::replaceSelection()
{
    const Entities selection = window_.tree()->selectedEntities();
    Entity* old = selection.size() == 1 ? selection.front() : nullptr;
    if (!old || old == window_.model() || !old->getOwnerLink())
        return failed(tr("The selection could not be replaced."), tr("Select the one object to replace."));
    try {
        EntityPtr item = loadChosen();
        for (const std::string& name : preserved())
            if (const Attribute* from = old->findAttribute(TypeRef(name)); from && from->isDefined())
                if (Attribute* to = item->findAttribute(TypeRef(name)))
                    to->copyValue(*from);
        Entity& owner = *old->getOwnerLink()->getOwnerEntity();
        const Entities siblings = old->getOwnerLink()->getEntities();
        const auto links = owner.getAvailableEntityLinks(item->getType());
        const int position = !links.empty() && links.front() == old->getOwnerLink()
                                 ? int(std::ranges::find(siblings, old) - siblings.begin())
                                 : -1;
        Entity* added = nullptr;
        try {
            const UndoStackOpener step(owner, "Replace " + old->getType().getName());
            added = &EntityEditor::addEntity(owner, {}, std::move(item), position);
            EntityEditor::deleteEntity(*old);
            DavoroDED::DefaultSetters::apply(*added);
        } catch (const std::exception&) {
            if (added)
                window_.slot_undo(); // the step is closed: it goes whole
            throw;
        }
        lastError_.clear();
        window_.tree()->selectEntities({added});
        return added;
    } catch (const std::exception& error) {
        return failed(tr("The selection could not be replaced."), QString::fromStdString(error.what()));
    }
}

ObjectPanelDocker::ObjectPanelDocker(DavoroDED::MyMainWindow& window)
    : QDockWidget(tr("Object Panel"), &window), panel_(new ObjectPanelWidget(window))
{
    setObjectName("ObjectPanelDock");
    setWidget(panel_);
}

void ObjectPanelDocker::setToolsMenu(QMenu* menu)
{
    QAction* show = toggleViewAction();
    show->setObjectName("ShowObjectPanel");
    menu->addAction(show);
}

} // namespace ObjectPanel
