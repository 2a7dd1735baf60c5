#include "ServiceGUI/ServicePage.h"

#include "ServiceGUI/ServiceInstanceOrvixCPP.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ServiceGUI {

ServiceInstanceWidgetBase::ServiceInstanceWidgetBase(ServiceInstanceAbstract* instance, QWidget* parent)
    : QFrame(parent), instance_(instance), name_(new QLabel(this)), state_(new QLabel(this))
{
    setObjectName("ServiceInstance");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(name_);
    layout->addStretch(1);
    layout->addWidget(state_);
    // The state may be a server's reason, which quotes what others wrote: drawn as the text it is.
    state_->setTextFormat(Qt::PlainText);
    connect(instance, &ServiceInstanceAbstract::stateChanged, this, &ServiceInstanceWidgetBase::slot_refresh);
    slot_refresh();
}

ServiceActionsOrvixCPP* ServiceInstanceWidgetBase::getServiceInstanceActions() const
{
    auto* instance = qobject_cast<ServiceInstanceOrvixCPP*>(instance_);
    // The actions live with the window, whose pages show their widgets, rather than with this row.
    return instance ? instance->getActions(window()) : nullptr;
}

void ServiceInstanceWidgetBase::slot_IsOK(const QString& text)
{
    instance_->setStatusText(text.isEmpty() ? tr("Logged in") : text);
}

void ServiceInstanceWidgetBase::slot_refresh()
{
    // The name follows an address edited in the settings page.
    name_->setText("<b>" + instance_->name().toHtmlEscaped() + "</b>");
    const QString status = instance_->statusText();
    state_->setText(status.isEmpty() ? (instance_->isReady() ? tr("Ready") : tr("Not connected")) : status);
}

ServicePage::ServicePage(QWidget* parent, std::vector<ServiceTypeWidget*> types)
    : QWidget(parent), types_(std::move(types)), list_(new QListWidget(this)), header_(new QWidget(this)),
      content_(new QWidget(this)), note_(new QLabel(this))
{
    note_->setObjectName("note");
    // A note quotes what others wrote (a model's name, a server's reason): it is drawn as the text it is.
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_->hide();
    list_->setObjectName("instances");
    list_->setMaximumHeight(120);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(content_, 1);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        setCurrentInstance(row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)]
                                                                             : nullptr);
    });
    for (ServiceTypeWidget* type : types_)
        connect(type, &ServiceTypeWidget::instancesChanged, this, &ServicePage::slot_refreshPage);
    // Once the page is whole, so that the first choice reaches its own `setCurrentInstance`.
    QTimer::singleShot(0, this, &ServicePage::slot_refreshPage);
}

void ServicePage::setInstanceSummaryArea(QWidget* area)
{
    summary_ = area;
    if (area)
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, area);
}

void ServicePage::setPageNote(const QString& text)
{
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

void ServicePage::setCurrentInstance(ServiceInstanceWidgetBase* instance)
{
    current_ = instance;
}

void ServicePage::selectInstance(ServiceInstanceAbstract* instance)
{
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row]->getInstance() == instance)
            list_->setCurrentRow(static_cast<int>(row));
}

void ServicePage::slot_refreshPage()
{
    ServiceInstanceAbstract* wasCurrent = getCurrentInstance();
    std::vector<ServiceInstanceAbstract*> instances;
    for (const ServiceTypeWidget* type : types_)
        instances.insert(instances.end(), type->instances().begin(), type->instances().end());
    std::vector<ServiceInstanceAbstract*> shown;
    for (const ServiceInstanceWidgetBase* row : rows_)
        shown.push_back(row->getInstance());
    if (shown == instances) {
        for (ServiceInstanceWidgetBase* row : rows_)
            row->slot_refresh();
        if (rows_.empty())
            showNoServer();
        return;
    }
    // The page says anew what its chosen server shows.
    setPageNote({});
    {
        const QSignalBlocker quiet(list_);
        list_->clear();
        rows_.clear();
        for (ServiceInstanceAbstract* instance : instances) {
            auto* row = new ServiceInstanceWidgetBase(instance, list_);
            auto* item = new QListWidgetItem(list_);
            item->setSizeHint(row->sizeHint());
            list_->setItemWidget(item, row);
            rows_.push_back(row);
        }
    }
    // The old rows go with the list. A server still listed stays current through its new row, so that choosing that
    // row again reads as the same server, not as a switch to another (which would end the pages' logins).
    current_ = nullptr;
    for (ServiceInstanceWidgetBase* row : rows_)
        if (row->getInstance() == wasCurrent)
            current_ = row;
    if (current_)
        selectInstance(wasCurrent);
    else if (!rows_.empty())
        list_->setCurrentRow(0);
    else
        setCurrentInstance(nullptr);
    if (rows_.empty())
        showNoServer();
}

void ServicePage::showNoServer()
{
    QStringList kinds;
    for (const ServiceTypeWidget* type : types_)
        kinds << type->description().title;
    setPageNote(tr("No server of %1 is listed. Add one under Settings, with the computer and the port where it runs.")
                    .arg(kinds.join(tr(" or "))));
}

} // namespace ServiceGUI
