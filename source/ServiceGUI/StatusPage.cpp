#include "ServiceGUI/StatusPage.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ServiceGUI {

StatusPage::StatusPage(QWidget* parent, ServiceListWidget* services)
    : QWidget(parent), services_(services), tree_(new QTreeWidget(this)), note_(new QLabel(this))
{
    note_->setObjectName("note");
    note_->setWordWrap(true);
    note_->hide();
    setObjectName("StatusPage");
    tree_->setObjectName("services");
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({tr("Service"), tr("State")});
    tree_->header()->setStretchLastSection(true);
    // The service names are shown whole; the states take the rest.
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("<h2>" + tr("Status") + "</h2>", this));
    layout->addWidget(tree_, 1);
    layout->addWidget(note_);
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        while (item->parent())
            item = item->parent();
        const int index = tree_->indexOfTopLevelItem(item);
        if (services_ && index >= 0 && index < static_cast<int>(services_->types().size()))
            emit selectSection(services_->types()[static_cast<std::size_t>(index)]);
    });
    if (services_) {
        connect(services_, &ServiceListWidget::changed, this, &StatusPage::slot_refresh);
        for (ServiceTypeWidget* type : services_->types())
            connect(type, &ServiceTypeWidget::instancesChanged, this, [this, type] {
                for (ServiceInstanceAbstract* instance : type->instances())
                    connect(instance, &ServiceInstanceAbstract::stateChanged, this, &StatusPage::slot_refresh,
                            Qt::UniqueConnection);
            });
    }
    for (ServiceTypeWidget* type : services_ ? services_->types() : std::vector<ServiceTypeWidget*>{})
        for (ServiceInstanceAbstract* instance : type->instances())
            connect(instance, &ServiceInstanceAbstract::stateChanged, this, &StatusPage::slot_refresh);
    slot_refresh();
}

bool StatusPage::overallStatus() const
{
    if (!services_)
        return true;
    return std::ranges::all_of(services_->types(), [](const ServiceTypeWidget* type) { return type->allReady(); });
}

void StatusPage::slot_refresh()
{
    tree_->clear();
    if (services_ && services_->types().empty()) {
        auto* none = new QTreeWidgetItem(tree_, {tr("No services"), tr("Add them under Settings")});
        none->setDisabled(true);
    }
    QStringList away;
    for (const ServiceTypeWidget* type : services_ ? services_->types() : std::vector<ServiceTypeWidget*>{}) {
        if (std::ranges::any_of(type->instances(),
                                [](const ServiceInstanceAbstract* instance) { return !instance->isReady(); }))
            away << ServiceTypeWidget::serverProgram(type->description());
        auto* item = new QTreeWidgetItem(
            tree_, {type->description().title, type->instances().empty() ? tr("No servers: add one under Settings") : QString()});
        for (const ServiceInstanceAbstract* instance : type->instances()) {
            const QString status = instance->statusText();
            new QTreeWidgetItem(item, {instance->name(), status.isEmpty()
                                                             ? (instance->isReady() ? tr("Ready") : tr("Not connected"))
                                                             : status});
        }
        item->setExpanded(true);
    }
    away.removeDuplicates();
    note_->setText(tr("A server that is not connected does not answer at its address: start %1 there, or correct "
                      "the address under Settings. Double-click a row to open its page.")
                       .arg(away.join(tr(", "))));
    note_->setVisible(!away.isEmpty());
    emit statusSummary(overallStatus());
}

} // namespace ServiceGUI
