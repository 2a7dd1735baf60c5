#include "Gateway/Views/DevicesView.h"

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/EntityTreeFilter.h"
#include "EntityGUI/EntityTreeNode.h"
#include "EntityGUI/MultiViewPanel.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/PropertySheetView.h"
#include "EntityGUI/SearchBar.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/Views/DeviceEntityMenu.h"
#include "Gateway/Views/DeviceTimeCurveView.h"
#include "Gateway/Views/ListLoad.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QHeaderView>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace Gateway {

using EntityModel::Entities;
using EntityModel::Entity;
using EntityModel::TypeRef;

namespace {

const TypeRef deviceType("Device");
const TypeRef groupType("Device Group");

QString joinIds(const Entities& entities)
{
    QStringList ids;
    for (const Entity* entity : entities)
        ids << QString::fromStdString(entity->getID());
    return ids.join(',');
}

} // namespace

DevicesView::DevicesView(QWidget* parent, EntityModel::DataFactory* factory)
    : QWidget(parent), repopulateTimer_(new QTimer(this)), searchTimer_(new QTimer(this)),
      searchBar_(new DavoroDED::SearchBar), tree_(new DavoroDED::EntityTree),
      sheet_(new DavoroDED::PropertySheet(this)), sheetView_(std::make_unique<DavoroDED::PropertySheetView>(sheet_)),
      menu_(new DeviceEntityMenu(this, factory)), splitter_(new QSplitter(Qt::Horizontal, this)),
      waitingLabel_(new QLabel(tr("Request sent to Gateway Server - Waiting for Response..."), this)), factory_(factory)
{
    setObjectName("Devices View");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    waitingLabel_->setObjectName("WaitingLabel");
    top->addWidget(waitingLabel_);
    layout->addLayout(top);
    emptyNote_ = new QLabel(tr("This gateway knows no devices yet. A data source finds them when it runs: click "
                               "\"Discover Now\" on its page under Data Sources. A device file comes in with Import."),
                            this);
    emptyNote_->setObjectName("emptyNote");
    emptyNote_->setWordWrap(true);
    emptyNote_->hide();
    layout->addWidget(emptyNote_);
    layout->addWidget(splitter_, 2);
    auto* inner = new QSplitter(Qt::Vertical);
    inner->addWidget(searchBar_);
    inner->addWidget(tree_);
    inner->setStretchFactor(1, 5);
    splitter_->addWidget(inner);
    panel_ = new DavoroDED::MultiViewPanel;
    splitter_->addWidget(panel_);
    splitter_->setStretchFactor(1, 2);
    // The tree a fifth or so, the panel, which scrolls within itself, the rest.
    splitter_->setSizes({220, 780});

    DavoroDED::EntityTreeNode::setEntitySubTypeIcon(deviceType, TypeRef("Device Type"));
    DavoroDED::EntityTreeNode::setEntitySubTypeIcon(groupType, TypeRef("Group Type"));
    searchTimer_->setSingleShot(true);
    repopulateTimer_->setSingleShot(true);
    repopulateTimer_->setInterval(500);
    tree_->setObjectName("Device Tree");
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    sheet_->setObjectName("Device Properties");
    // Six rows of properties stay in sight beside the plots.
    sheet_->setMinimumHeight(sheet_->header()->sizeHint().height() + 6 * sheet_->fontMetrics().height() * 5 / 4 +
                             2 * sheet_->frameWidth());
    panel_->setEntityMenu(menu_);
    panel_->addView(sheetView_.get(), false, true);

    connect(searchBar_, &QLineEdit::textChanged, this, &DevicesView::slot_searchDelay);
    connect(searchTimer_, &QTimer::timeout, this, &DevicesView::slot_searchBar);
    connect(repopulateTimer_, &QTimer::timeout, this, &DevicesView::slot_repopulateView);
    connect(menu_, &DeviceEntityMenu::createNewGroup, this, &DevicesView::slot_createNewGroup);
    connect(menu_, &DeviceEntityMenu::deleteDevices, this, &DevicesView::slot_deleteDevices);
    connect(menu_, &DeviceEntityMenu::importFile, this, &DevicesView::importFile);
    connect(menu_, &DeviceEntityMenu::exportFile, this, &DevicesView::slot_exportFile);
    connect(menu_, &DeviceEntityMenu::reloadFromModelStore, this, &DevicesView::reloadFromModelStore);
    connect(tree_, &DavoroDED::EntityTree::entitiesSelected, this, &DevicesView::slot_selectionChanged);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        showMenuFor(tree_->entityOf(tree_->itemAt(at)), tree_->viewport()->mapToGlobal(at));
    });
    setWaitingForResponse(true);
}

DevicesView::~DevicesView()
{
    repopulateTimer_->stop();
    // The panel, a Qt child, goes after the members: it must hold none of their views by then.
    const std::vector<DavoroDED::View*> shown = panel_->views();
    for (DavoroDED::View* view : shown)
        panel_->takeView(view);
    releaseEntities();
}

void DevicesView::setWaitingForResponse(bool waiting)
{
    splitter_->setEnabled(!waiting);
    waitingLabel_->setVisible(waiting);
}

bool DevicesView::isWaitingForResponse() const
{
    return !splitter_->isEnabled();
}

Entities DevicesView::loadedEntities() const
{
    Entities entities;
    for (const auto& entity : loaded_)
        entities.push_back(entity.get());
    return entities;
}

Entity* DevicesView::findEntity(const std::string& id) const
{
    for (const auto& entity : loaded_) {
        if (entity->getID() == id)
            return entity.get();
        if (Entity* found = entity->findEntity(id))
            return found;
    }
    return nullptr;
}

QString DevicesView::selectedIds() const
{
    return joinIds(tree_->selectedEntities());
}

void DevicesView::showMenuFor(const Entity* entity, const QPoint& where)
{
    menu_->fill(entity);
    if (!menu_->isEmpty())
        menu_->popup(where);
}

void DevicesView::slot_receivedDeviceList(const QString& text)
{
    pending_ = text;
    if (visible_)
        repopulateTimer_->start();
}

void DevicesView::releaseEntities()
{
    // Nothing that shows an entity may keep it past this point.
    tree_->setTopEntities({});
    sheet_->setEntity(nullptr);
    for (auto& [name, view] : curveViews_)
        view->showMultipleEntities({});
    loaded_.clear();
}

void DevicesView::slot_repopulateView()
{
    if (busy_) {
        repopulateTimer_->start();
        return;
    }
    // Nothing new: the list was taken by an earlier pass.
    if (pending_.isEmpty())
        return;
    busy_ = true;
    std::optional<std::vector<EntityModel::EntityPtr>> taken =
        takeServerList(this, progressDialog_, {tr("Update Devices Progress"), tr("Update Devices...")}, *factory_,
                       pending_, "device list", waitingLabel_);
    if (!taken) {
        busy_ = false;
        return;
    }
    std::vector<EntityModel::EntityPtr> loaded = std::move(*taken);
    std::set<std::string> selected, expanded;
    for (const Entity* entity : tree_->selectedEntities())
        selected.insert(entity->getID());
    for (const Entity* entity : tree_->expandedEntities())
        expanded.insert(entity->getID());
    releaseEntities();
    loaded_ = std::move(loaded);
    Entities shown;
    for (const auto& entity : loaded_) {
        if (entity->is(TypeRef("Gateway Project"))) {
            for (const char* list : {"Devices", "Device Groups"})
                if (const EntityModel::Attribute* link = entity->findAttribute(TypeRef(list)); link && link->getLink())
                    for (Entity* child : link->getLink()->getEntities())
                        shown.push_back(child);
        } else if (entity->is(deviceType) || entity->is(groupType)) {
            shown.push_back(entity.get());
        }
    }
    tree_->setTopEntities(shown);
    emptyNote_->setVisible(shown.empty());
    Entities expand, select;
    for (const std::string& id : expanded)
        if (Entity* entity = findEntity(id))
            expand.push_back(entity);
    for (const std::string& id : selected)
        if (Entity* entity = findEntity(id))
            select.push_back(entity);
    tree_->expandEntities(expand);
    tree_->selectEntities(select);
    waitingLabel_->setText(tr("Request sent to Gateway Server - Waiting for Response..."));
    setWaitingForResponse(false);
    ++repopulations_;
    busy_ = false;
}

void DevicesView::slot_selectionChanged(const Entities& selection)
{
    for (auto& [name, view] : curveViews_) {
        panel_->takeView(view);
        view->setParent(this);
        view->hide();
    }
    std::set<std::string> names;
    for (const Entity* entity : selection)
        DeviceTimeCurveView::collectMeasuredCurveNames(*entity, names);
    for (const std::string& name : names) {
        DeviceTimeCurveView*& view = curveViews_[name];
        if (!view)
            view = new DeviceTimeCurveView(this, name);
        view->showMultipleEntities(selection);
        panel_->addView(view, false, true);
    }
    sheetView_->showMultipleEntities(selection);
    panel_->updateViewTitles();
    panel_->showView(sheetView_.get());
}

void DevicesView::slot_createNewGroup(const QString& newGroup)
{
    emit createNewGroup(QString::fromStdString(menu_->currentId()), newGroup, selectedIds());
    setWaitingForResponse(true);
}

void DevicesView::slot_deleteDevices()
{
    if (QMessageBox::warning(this, "Delete",
                             "This will delete the selected devices and cannot be undone.\n Are you sure you want to "
                             "delete them?",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    emit deleteDevices(selectedIds());
    setWaitingForResponse(true);
}

void DevicesView::slot_exportFile(const QString& filename)
{
    try {
        EntityModel::EntitySaver(*factory_).saveEntities(tree_->selectedEntities(), filename.toStdString());
    } catch (const std::exception& error) {
        // A file that could not be written is said: passing over it would let the user think the devices saved.
        QMessageBox::warning(this, tr("Export failed"), QString::fromUtf8(error.what()), QMessageBox::Ok);
    }
}

void DevicesView::slot_searchDelay(const QString& stringToFind)
{
    searchText_ = stringToFind;
    searchTimer_->start(20);
}

void DevicesView::slot_searchBar()
{
    tree_->setFilter(std::make_unique<DavoroDED::StringEntityTreeFilter>(searchText_.toStdString()));
    if (!searchText_.isEmpty())
        tree_->expandAll();
}

void DevicesView::showEvent(QShowEvent* event)
{
    visible_ = true;
    if (!pending_.isEmpty())
        repopulateTimer_->start();
    QWidget::showEvent(event);
}

void DevicesView::hideEvent(QHideEvent* event)
{
    visible_ = false;
    QWidget::hideEvent(event);
}

void DevicesView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        slot_deleteDevices();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

} // namespace Gateway
