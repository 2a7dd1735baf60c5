#include "Gateway/Views/DataSourceWidget.h"

#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/IconFactory.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/RealTimeDataSource.h"
#include "Gateway/Views/ChangeManagementDialog.h"
#include "Gateway/Views/DeviceEntityMenu.h"
#include "Gateway/Views/RealTimeDataWizard.h"

#include <algorithm>

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace Gateway {

namespace {

/// Clears the busy flag however the slot ends.
class Busy {
public:
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace

DataSourceWidget::DataSourceWidget(QWidget* parent, EntityModel::Entity* entity, EntityModel::DataFactory* factory)
    : QWidget(parent), entity_(entity), source_(DataSourceFactory::createDataSourceFromOptions(entity)),
      factory_(factory), summary_(new QTextBrowser(this))
{
    if (source_)
        source_->setDataFactory(factory);
    setMinimumHeight(150);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    actions_ = row;
    endsBelow_ = new QHBoxLayout;
    layout->addLayout(row);
    layout->addLayout(endsBelow_);
    layout->addWidget(summary_, 1);
    summary_->setObjectName("Summary");
    summary_->setReadOnly(true);
    if (source_)
        summary_->setHtml(source_->getSummary());
    const auto button = [this, row](const QString& text, void (DataSourceWidget::*slot)()) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(text);
        row->addWidget(made);
        connect(made, &QPushButton::clicked, this, slot);
        return made;
    };
    if (source_) {
        if (source_->canConfigure())
            button(tr("Configure..."), &DataSourceWidget::slot_configureDataSource);
        if (source_->canDiscover())
            changeManagement_ = button(tr("Change Management..."), &DataSourceWidget::slot_changeManagement);
        if (source_->canDiscover())
            discover_ = button(tr("Discover Now"), &DataSourceWidget::slot_runDataSourceDiscover);
        if (source_->canMonitor())
            monitor_ = button(tr("Monitor Now"), &DataSourceWidget::slot_runDataSourceMonitor);
        if (source_->canFeedbackData())
            feedback_ = button(tr("Feedback Now"), &DataSourceWidget::slot_runDataSourceFeedback);
        if (source_->canConfigure()) {
            enabled_ = new QCheckBox(tr("Enabled"), this);
            enabled_->setObjectName("Enabled");
            enabled_->setChecked(source_->isEnabled());
            row->addWidget(enabled_);
            connect(enabled_, &QCheckBox::toggled, this, &DataSourceWidget::slot_enabled);
        }
        for (QPushButton* run : {discover_, monitor_, feedback_})
            if (run)
                run->setEnabled(source_->isEnabled());
    }
    row->addStretch(1);
    ends_ = new QHBoxLayout;
    row->addLayout(ends_);
    const auto end = [this](const QString& text, void (DataSourceWidget::*slot)()) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(text);
        ends_->addWidget(made);
        connect(made, &QPushButton::clicked, this, slot);
    };
    end(tr("Export..."), &DataSourceWidget::slot_exportDataSource);
    end(tr("Delete..."), &DataSourceWidget::slot_deleteDataSource);
    endsBelow_->addStretch(1);
    // As narrow as the two rows allow: the row of the source's buttons alone, or that of Export... and Delete...
    const QMargins margins = layout->contentsMargins();
    const int ends = ends_->minimumSize().width();
    setMinimumWidth(std::max(row->minimumSize().width() - ends - row->spacing(), ends) + margins.left() +
                    margins.right());
}

void DataSourceWidget::placeEnds()
{
    // The row as it is drawn, whole: its buttons, their spacing and the layout's margins.
    const bool inRow = ends_->parent() == actions_;
    const int needed = actions_->minimumSize().width() + (inRow ? 0 : ends_->minimumSize().width() +
                                                                           actions_->spacing()) +
                       layout()->contentsMargins().left() + layout()->contentsMargins().right();
    const bool fits = needed <= width();
    if (fits == inRow)
        return;
    if (fits) {
        endsBelow_->removeItem(ends_);
        actions_->addLayout(ends_);
    } else {
        actions_->removeItem(ends_);
        endsBelow_->addLayout(ends_);
    }
}

void DataSourceWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEnds();
}

DataSourceWidget::~DataSourceWidget() = default;

QString DataSourceWidget::id() const
{
    return QString::fromStdString(entity_->getID());
}

QString DataSourceWidget::title() const
{
    if (!source_)
        return {};
    return source_->getLabel(false) + (source_->isEnabled() ? QString() : QString(" [Disabled]"));
}

QIcon DataSourceWidget::icon() const
{
    const EntityModel::Attribute* type = entity_->findAttribute(EntityModel::TypeRef("Data Source Type"));
    return DavoroDED::IconFactory::getIconSet(
        DataSourceFactory::dataSourceIconName(type && type->isDefined() ? type->toString() : std::string{}), true);
}

void DataSourceWidget::showStatus(const QString& status)
{
    // A source of a type without a plug-in here shows the status alone.
    if (!source_) {
        summary_->setHtml(status);
        return;
    }
    // The summaries of most sources (a file's, a document's, a database's, an agent's) end with the times of the
    // last runs already: those times are not added a second time.
    QString summary = source_->getSummary();
    const QString times = source_->getSynchronisationTimesSummary();
    // The gateway's own status gives them too, under the source's name, as they are now (the options that this page
    // shows may be of a list from before the last run): there they stand once, beside the outcome.
    const bool told = source_->holdsSynchronisationTimes(status);
    if (told && !times.isEmpty())
        summary.remove(times);
    const bool listed = told || (!times.isEmpty() && summary.contains(times));
    summary_->setHtml(summary + "<br>" + (listed ? QString() : times + "<br>") + status);
}

QString DataSourceWidget::savedText() const
{
    return QString::fromStdString(EntityModel::EntitySaver(*factory_).toXml(EntityModel::Entities{entity_}));
}

void DataSourceWidget::slot_deleteDataSource()
{
    if (QMessageBox::warning(
            this, "Delete",
            "This will delete the data source and cannot be undone. Are you sure you want to delete it?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        emit deleteDataSource(id());
}

void DataSourceWidget::slot_configureDataSource()
{
    const Busy busy(busy_);
    if (!source_)
        return;
    auto* wizard = new IntegrationKit::RealTimeDataWizard(this, source_->getLabel(true));
    if (wizard->configureDataSource(source_.get()))
        emit updatedDataSource(id(), savedText());
    wizard->deleteLater();
}

void DataSourceWidget::slot_changeManagement()
{
    const Busy busy(busy_);
    if (!source_ || !source_->getOptionsEntity())
        return;
    auto* dialog = new ChangeManagementDialog(this);
    if (dialog->editChangeManagementOptions(source_->getOptionsEntity()))
        emit updatedDataSource(id(), savedText());
    dialog->deleteLater();
}

void DataSourceWidget::slot_runDataSourceDiscover()
{
    emit runDataSourceDiscover(id());
}

void DataSourceWidget::slot_runDataSourceMonitor()
{
    emit runDataSourceMonitor(id());
}

void DataSourceWidget::slot_runDataSourceFeedback()
{
    emit runDataSourceFeedback(id());
}

void DataSourceWidget::slot_enabled(bool on)
{
    if (!source_)
        return;
    source_->setEnabled(on);
    for (QPushButton* run : {discover_, monitor_, feedback_})
        if (run)
            run->setEnabled(source_->isEnabled());
    emit updatedDataSource(id(), savedText());
    if (on) {
        emit runDataSourceMonitor(id());
        emit runDataSourceDiscover(id());
    }
}

void DataSourceWidget::slot_exportDataSource()
{
    const Busy busy(busy_);
    QString filter = "OrvixGateway Files  (*.gateway)";
    if (RuntimeEnvironment::inDevStudio())
        filter += ";;OrvixGateway Test Files  (*.datasource)";
    QString selected = "OrvixGateway Files  (*.gateway)";
    const QString chosen = QFileDialog::getSaveFileName(
        parentWidget(), "Save Dialog", DavoroDED::FileDialogPreferences::getDefaultPath("OrvixGateway"), filter,
        &selected, DavoroDED::FileDialogPreferences::getFileDialogOptions());
    if (chosen.isEmpty())
        return;
    const QString name = DeviceEntityMenu::gatewayFileName(chosen, selected);
    try {
        EntityModel::EntitySaver(*factory_).saveEntities({entity_}, QFileInfo(name).absoluteFilePath().toStdString());
        DavoroDED::FileDialogPreferences::setDefaultPath("OrvixGateway", QFileInfo(name).absoluteFilePath());
    } catch (const std::exception& error) {
        // The saver throws for a file that cannot be written: say so rather than end the program.
        QMessageBox::warning(this, tr("Export failed"), QString::fromUtf8(error.what()), QMessageBox::Ok);
    }
}

} // namespace Gateway
