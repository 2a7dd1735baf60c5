#include "ModelEditor/CalendarWidget.h"

#include "ModelEditor/MainWindow.h"

#include <QHeaderView>
#include <QMap>
#include <QTreeWidget>

namespace ChangeManager {

CalendarWidget* CalendarWidget::install(DavoroDED::MyMainWindow* window, bool floating)
{
    auto* calendar = new CalendarWidget(*window);
    window->addDockWidget(Qt::RightDockWidgetArea, calendar);
    calendar->setFloating(floating);
    return calendar;
}

CalendarWidget::CalendarWidget(DavoroDED::MyMainWindow& window)
    : QDockWidget(tr("Versions"), &window), window_(window), versions_(new QTreeWidget)
{
    setObjectName("ChangeCalendarDock");
    versions_->setObjectName("Versions");
    versions_->setHeaderLabels({tr("Version"), tr("Kind")});
    versions_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents); // names are never cut
    setWidget(versions_);
    connect(versions_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* row) { chooseVersion(row->text(0)); });
    connect(&window, &DavoroDED::MyMainWindow::modelEdited, this, &CalendarWidget::slot_refresh);
    slot_refresh();
}

bool CalendarWidget::chooseVersion(const QString& label)
{
    if (window_.changes() && label == QString::fromStdString(window_.changes()->getCurrentVersion().getLabel()))
        return true;
    return window_.setCurrentVersion(label);
}

void CalendarWidget::slot_refresh()
{
    versions_->clear();
    const EntityModel::ChangeManager* changes = window_.changes();
    if (!changes)
        return;
    QMap<const EntityModel::ModelVersion*, QTreeWidgetItem*> rows;
    for (const EntityModel::ModelVersion* version : changes->getOrderedFutures()) {
        const QStringList texts = {QString::fromStdString(version->getLabel()),
                                   QString::fromStdString(version->getVersionTypeStr())};
        QTreeWidgetItem* parent = rows.value(version->getParent(), nullptr);
        auto* row = parent ? new QTreeWidgetItem(parent, texts) : new QTreeWidgetItem(versions_, texts);
        row->setToolTip(0, texts[0]);
        if (version == &changes->getCurrentVersion()) {
            QFont bold = row->font(0);
            bold.setBold(true);
            row->setFont(0, bold);
            row->setFont(1, bold);
        }
        rows.insert(version, row);
    }
    versions_->expandAll();
}

} // namespace ChangeManager
