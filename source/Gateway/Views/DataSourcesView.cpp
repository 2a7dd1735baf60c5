#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/WebServicePushTestDialog.h"

#include "EntityGUI/IconFactory.h"
#include "EntityGUI/KvAction.h"
#include "EntityGUI/SearchBar.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/Text/UpperCase.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/RealTimeDataSource.h"
#include "Gateway/Views/DataSourceWidget.h"
#include "Gateway/Views/ListLoad.h"
#include "Gateway/Views/RealTimeDataWizard.h"
#include "Gateway/Views/RoomSelectionPropertyEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolBox>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace Gateway {

using EntityModel::Entity;
using EntityModel::TypeRef;

DataSourcesView::DataSourcesView(QWidget* parent, EntityModel::DataFactory* factory, const QString& serverHost)
    : QWidget(parent), serverHost_(serverHost), factory_(factory), searchTimer_(new QTimer(this)),
      sourceList_(new QToolBox), reloadTimer_(new QTimer(this)),
      addButton_(new QPushButton(tr("Add New Data Source  "), this)),
      waitingLabel_(new QLabel(tr("Request sent to Gateway Server - Waiting for Response..."), this)),
      emptyNote_(new QLabel(tr("This gateway has no data sources yet. Add one with \"Add New Data Source\": a file "
                               "or a web address whose rows are devices, a database, or the hosts of a network that "
                               "answer SNMP or IPMI. What a source finds shows under Devices once it has run."),
                            this)),
      searchBar_(new DavoroDED::SearchBar(this))
{
    setObjectName("Data Sources View");
    // The sheets of this view edit the rooms of a source with a check list, whoever made the shared room helper.
    IntegrationKit::RoomSelectionPropertyEditor::install();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    waitingLabel_->setObjectName("WaitingLabel");
    top->addWidget(waitingLabel_);
    top->addStretch(1);
    top->addWidget(addButton_);
    layout->addLayout(top);
    layout->addWidget(searchBar_);
    emptyNote_->setObjectName("emptyNote");
    emptyNote_->setWordWrap(true);
    emptyNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    emptyNote_->hide();
    layout->addWidget(emptyNote_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(sourceList_);
    layout->addWidget(scroll, 1);
    scroll_ = scroll;
    // Takes the room while the list is hidden, so that the note stays at the top.
    layout->addStretch(0);
    sourceList_->setObjectName("Data Source List");

    addButton_->setObjectName("Add New Data Source");
    auto* menu = new QMenu(tr("Data Source"), addButton_);
    for (const std::string& type : DataSourceFactory::selectableDataSourceTypes()) {
        auto* action =
            new DavoroDED::KvAction(type, QString::fromStdString(DataSourceFactory::shownTypeName(type)), menu);
        action->setIcon(DavoroDED::IconFactory::getIconSet(DataSourceFactory::dataSourceIconName(type), true));
        connect(action, &QAction::triggered, this,
                [this, type] { slot_addNewDataSource(QString::fromStdString(type)); });
        menu->addAction(action);
    }
    // The kinds that run but are not made here, each with how it is had.
    QStringList elsewhere;
    if (DataSourceFactory::dataSourceIconName("Ping").empty())
        elsewhere << tr("Ping, WNet: start Helmstead and GatewayServer with KV_ORVIXGATEWAYUSEALLDATASOURCES set");
    elsewhere << tr("Web Service Push: made when a sending system connects (Ctrl+Alt+P tests it)");
    menu->addSeparator();
    // The notes wrap at the width of a short paragraph, indented as the kinds' names: a menu as wide as its longest
    // note would reach across a small screen from the button to its edge.
    const QFontMetrics metrics(menu->font());
    const int indent = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu) +
                       2 * menu->style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, menu) +
                       2 * metrics.averageCharWidth();
    for (const QString& how : elsewhere) {
        int width = std::max(menu->sizeHint().width() - indent, 32 * metrics.averageCharWidth());
        for (const QString& word : how.split(' '))
            width = std::max(width, metrics.horizontalAdvance(word));
        auto* label = new QLabel(how);
        label->setObjectName("notMadeHere");
        label->setWordWrap(true);
        label->setContentsMargins(indent, 2, metrics.averageCharWidth(), 2);
        label->setFixedWidth(width + indent + metrics.averageCharWidth());
        label->setFixedHeight(label->heightForWidth(label->width()));
        auto* note = new QWidgetAction(menu);
        note->setObjectName("notMadeHere");
        note->setText(how);
        note->setDefaultWidget(label);
        note->setEnabled(false);
        menu->addAction(note);
    }
    addButton_->setMenu(menu);

    auto* push = new DavoroDED::KvAction("WebServicePush", "WebServicePush", this);
    push->setIcon(DavoroDED::IconFactory::getIconSet(DataSourceFactory::dataSourceIconName("WebServicePush"), true));
    push->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    push->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(push, &QAction::triggered, this, &DataSourcesView::slot_testWebServices);
    addAction(push);

    searchTimer_->setSingleShot(true);
    reloadTimer_->setSingleShot(true);
    reloadTimer_->setInterval(500);
    connect(searchBar_, &QLineEdit::textChanged, this, &DataSourcesView::slot_searchDelay);
    connect(searchTimer_, &QTimer::timeout, this, &DataSourcesView::slot_searchBar);
    connect(reloadTimer_, &QTimer::timeout, this, &DataSourcesView::slot_repopulateView);
    setWaitingForResponse(true);
}

DataSourcesView::~DataSourcesView()
{
    reloadTimer_->stop();
    removePages();
    for (auto& [id, widget] : widgetsById_)
        delete widget; // before the entities they show
    widgetsById_.clear();
}

void DataSourcesView::setWaitingForResponse(bool waiting)
{
    sourceList_->setEnabled(!waiting);
    addButton_->setEnabled(!waiting);
    waitingLabel_->setVisible(waiting);
}

bool DataSourcesView::isWaitingForResponse() const
{
    return !sourceList_->isEnabled();
}

void DataSourcesView::slot_receivedDataSourceList(const QString& text)
{
    pendingListText_ = text;
    if (isShown_)
        reloadTimer_->start();
}

void DataSourcesView::repopulateView()
{
    reloadTimer_->start();
}

void DataSourcesView::showEvent(QShowEvent* event)
{
    isShown_ = true;
    if (!pendingListText_.isEmpty())
        reloadTimer_->start();
    QWidget::showEvent(event);
}

void DataSourcesView::hideEvent(QHideEvent* event)
{
    isShown_ = false;
    QWidget::hideEvent(event);
}

void DataSourcesView::removePages()
{
    for (int index = sourceList_->count(); index-- > 0;)
        sourceList_->removeItem(index);
}

void DataSourcesView::addPage(DataSourceWidget* widget)
{
    sourceList_->addItem(widget, widget->icon(), widget->title());
}

void DataSourcesView::slot_repopulateView()
{
    if (isUpdating_) {
        reloadTimer_->start();
        return;
    }
    for (const auto& [id, widget] : widgetsById_)
        if (widget->isBusy()) {
            reloadTimer_->start();
            return;
        }
    // Nothing new: the list was taken by an earlier pass.
    if (pendingListText_.isEmpty())
        return;
    isUpdating_ = true;
    std::optional<std::vector<EntityModel::EntityPtr>> taken =
        takeServerList(this, progressDialog_, {tr("Update Data Source Progress"), tr("Update Data Sources...")},
                       *factory_, pendingListText_, "data source list", waitingLabel_);
    if (!taken) {
        isUpdating_ = false;
        return;
    }
    std::vector<EntityModel::EntityPtr> loaded = std::move(*taken);
    int current = sourceList_->currentIndex();
    removePages();
    for (auto& [id, widget] : widgetsById_) {
        widget->hide();
        widget->deleteLater();
    }
    widgetsById_.clear();
    // The old widgets are deleted later: their entities are kept until the next reload.
    retiredEntities_ = std::move(loadedEntities_);
    loadedEntities_ = std::move(loaded);
    std::vector<Entity*> sources;
    for (const auto& entity : loadedEntities_) {
        if (entity->is(TypeRef("Data Source")))
            sources.push_back(entity.get());
        else if (const EntityModel::Attribute* list = entity->findAttribute(TypeRef("Data Sources"));
                 list && list->getLink())
            for (Entity* source : list->getLink()->getEntities())
                sources.push_back(source);
    }
    for (Entity* entity : sources) {
        auto* widget = new DataSourceWidget(nullptr, entity, factory_);
        connect(widget, &DataSourceWidget::deleteDataSource, this, &DataSourcesView::deleteDataSource);
        connect(widget, &DataSourceWidget::updatedDataSource, this, &DataSourcesView::updatedDataSource);
        connect(widget, &DataSourceWidget::runDataSourceDiscover, this, &DataSourcesView::runDataSourceDiscover);
        connect(widget, &DataSourceWidget::runDataSourceMonitor, this, &DataSourcesView::runDataSourceMonitor);
        connect(widget, &DataSourceWidget::runDataSourceFeedback, this, &DataSourcesView::runDataSourceFeedback);
        widgetsById_[entity->getID()] = widget;
        addPage(widget);
        if (!selectedId_.empty() && entity->getID() == selectedId_)
            current = sourceList_->count() - 1;
        emit getDataSourceStatus(QString::fromStdString(entity->getID()));
    }
    sourceList_->setMinimumHeight(35 * int(loadedEntities_.size()) + 250);
    emptyNote_->setVisible(sources.empty());
    scroll_->setVisible(!sources.empty());
    if (current >= 0 && current < sourceList_->count())
        sourceList_->setCurrentIndex(current);
    waitingLabel_->setText(tr("Request sent to Gateway Server - Waiting for Response..."));
    setWaitingForResponse(false);
    selectedId_.clear();
    ++reloads_;
    isUpdating_ = false;
}

void DataSourcesView::slot_updateDataSourceStatus(const QString& text)
{
    const int lineBreak = text.indexOf('\n');
    if (lineBreak == 0)
        return;
    const QString id = lineBreak < 0 ? text : text.left(lineBreak);
    const QString status = lineBreak < 0 ? text : text.mid(lineBreak + 1);
    const auto found = widgetsById_.find(id.toStdString());
    if (found != widgetsById_.end())
        found->second->showStatus(status);
}

void DataSourcesView::slot_searchDelay(const QString& stringToFind)
{
    removePages();
    searchText_ = stringToFind;
    searchTimer_->start(10);
}

void DataSourcesView::slot_searchBar()
{
    isUpdating_ = true;
    removePages();
    for (const auto& [id, widget] : widgetsById_)
        if (searchText_.isEmpty() || Utilities::EncodingHelpers::toUpperCaseUtf8(widget->title().toStdString())
                                             .find(Utilities::EncodingHelpers::toUpperCaseUtf8(
                                                 searchText_.toStdString())) != std::string::npos)
            addPage(widget);
        else
            widget->hide();
    isUpdating_ = false;
}

void DataSourcesView::slot_addNewDataSource(const QString& typeName)
{
    EntityModel::EntityPtr entity = factory_->createNewEntity(TypeRef("Data Source"));
    entity->setValue(TypeRef("Data Source Type"), typeName.toStdString());
    std::unique_ptr<IntegrationKit::RealTimeDataSource> source(
        DataSourceFactory::createDataSourceFromOptions(entity.get()));
    if (!source) {
        // A type that this program cannot make is said, not passed over in silence: the user chose it.
        QMessageBox::warning(this, tr("Add New Data Source"),
                             tr("Data sources of the type \"%1\" cannot be made by this program yet.")
                                 .arg(QString::fromStdString(DataSourceFactory::shownTypeName(typeName.toStdString()))),
                             QMessageBox::Ok);
        return;
    }
    source->setDataFactory(factory_);
    // The source has no name yet: its label would be that of an empty file.
    auto* wizard = new IntegrationKit::RealTimeDataWizard(
        this, tr("New %1 Data Source").arg(QString::fromStdString(DataSourceFactory::shownTypeName(typeName.toStdString()))));
    if (wizard->configureDataSource(source.get())) {
        const std::string text = EntityModel::EntitySaver(*factory_).toXml(EntityModel::Entities{entity.get()});
        selectedId_ = entity->getID();
        emit createDataSource(QString::fromStdString(text));
        setWaitingForResponse(true);
    }
    // The wizard and the saver are done with the entity: both go with the source.
    delete wizard;
    source.reset();
}

void DataSourcesView::slot_testWebServices()
{
    // The port is a setting of the gateway's: the wizard opens once the gateway has said it.
    if (isSignalConnected(QMetaMethod::fromSignal(&DataSourcesView::webServicesTestWanted)))
        emit webServicesTestWanted();
    else
        openWebServicesTest(0);
}

void DataSourcesView::openWebServicesTest(int port)
{
    // A wizard for each request, not modal, deleted when closed.
    auto* wizard =
        new WebServicePushTestDialog(this, port > 0 ? serverHost_ + ':' + QString::number(port) : serverHost_);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->show();
}

} // namespace Gateway
