#include "Helmstead/SolvingServicePage.h"

#include "ServiceGUI/ServiceInstanceHPC.h"
#include "ServiceGUI/ServiceTypeWidget.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace HPCServices {

namespace {

const char* const monitoringProperty = "jobMonitoring";

/// The text of the first element of that tag in a job's XML.
QString field(const QString& xml, const QString& tag)
{
    const QRegularExpression pattern("<" + tag + ">([^<]*)</" + tag + ">");
    const QRegularExpressionMatch match = pattern.match(xml);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

JobQueueWidget::JobQueueWidget(QPointer<ConnectionManager> manager, int editMode, bool, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), editMode_(editMode), table_(new QTableWidget(this)),
      stop_(new QPushButton(tr("Stop"), this)), remove_(new QPushButton(tr("Remove"), this)), poll_(new QTimer(this))
{
    connect(poll_, &QTimer::timeout, this, [this] {
        if (!isVisible())
            return;
        for (const QPointer<QueueConnection>& connection : shown_)
            if (connection && isMonitoring(connection))
                connection->requestQueueData();
    });
    poll_->start(pollIntervalMs);
    setObjectName("JobQueueWidget");
    table_->setObjectName("jobs");
    table_->setColumnCount(5);
    table_->setHorizontalHeaderLabels({tr("Id"), tr("Name"), tr("User"), tr("State"), tr("Cores")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stop_->setObjectName("stop");
    remove_->setObjectName("remove");
    connect(stop_, &QPushButton::clicked, this, [this] { act(true); });
    connect(remove_, &QPushButton::clicked, this, [this] { act(false); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(stop_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    setEditMode(editMode);
    reloadSuitePreferences();
}

bool JobQueueWidget::isMonitoring(const QueueConnection* connection)
{
    return connection && connection->property(monitoringProperty).toBool();
}

void JobQueueWidget::setMonitoring(QueueConnection* connection, bool on)
{
    if (connection)
        connection->setProperty(monitoringProperty, on);
}

void JobQueueWidget::setEditMode(int mode)
{
    editMode_ = mode;
    stop_->setVisible(mode == 2);
    remove_->setVisible(mode == 2);
}

void JobQueueWidget::storeSuitePreferences() const
{
    QStringList widths;
    for (int column = 0; column < table_->columnCount(); ++column)
        widths << QString::number(table_->columnWidth(column));
    QSettings("Veltrane", "Helmstead").setValue("JobQueueWidget/columnWidths", widths.join(','));
}

void JobQueueWidget::reloadSuitePreferences()
{
    const QStringList widths =
        QSettings("Veltrane", "Helmstead").value("JobQueueWidget/columnWidths").toString().split(',', Qt::SkipEmptyParts);
    for (int column = 0; column < widths.size() && column < table_->columnCount(); ++column)
        if (const int width = widths[column].toInt(); width > 0)
            table_->setColumnWidth(column, width);
}

void JobQueueWidget::setConnectionIdFilter(const std::vector<ConnectionId>& filter)
{
    for (const QMetaObject::Connection& link : links_)
        disconnect(link);
    links_.clear();
    shown_.clear();
    table_->setRowCount(0);
    if (!manager_)
        return;
    for (const ConnectionId& id : filter) {
        QueueConnection* connection = manager_->getConnection(id);
        shown_.emplace_back(connection);
        links_.push_back(connect(connection, &QueueConnection::queueDataReceived, this,
                                 [this, connection](const QStringList& jobs) { showJobs(connection, jobs); }));
        // The broadcast state shows at once: a job may be gone before the queue's next list.
        links_.push_back(connect(connection, &QueueConnection::jobStateReported, this,
                                 [this, connection](const QString& job, const QString& state) {
                                     if (isMonitoring(connection))
                                         showState(connection, job, state);
                                 }));
        links_.push_back(connect(connection, &QueueConnection::queueChanged, this, [connection] {
            if (isMonitoring(connection))
                connection->requestQueueData();
        }));
        links_.push_back(connect(connection, &QueueConnection::stateChanged, this, [this, connection](ConnectionState state) {
            if (state == ConnectionState::Connected)
                connection->requestQueueData();
            else
                showJobs(connection, {});
        }));
        connection->requestQueueData();
    }
}

void JobQueueWidget::refresh()
{
    for (const QPointer<QueueConnection>& connection : shown_)
        if (connection)
            connection->requestQueueData();
}

void JobQueueWidget::showJobs(QueueConnection* connection, const QStringList& jobs)
{
    // The rows of this connection are replaced; those of the others stay.
    const QString server = connection->connectionId().toString();
    for (int row = table_->rowCount() - 1; row >= 0; --row)
        if (table_->item(row, IdColumn) && table_->item(row, IdColumn)->data(Qt::UserRole).toString() == server)
            table_->removeRow(row);
    for (const QString& job : jobs) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        const QString values[] = {field(job, "JobId"), field(job, "Job_Name"), field(job, "User_Name"),
                                  field(job, "State"), field(job, "Number_Of_Cores")};
        for (int column = 0; column < 5; ++column)
            table_->setItem(row, column, new QTableWidgetItem(values[column]));
        table_->item(row, IdColumn)->setData(Qt::UserRole, server);
    }
}

void JobQueueWidget::showState(QueueConnection* connection, const QString& job, const QString& state)
{
    const QString server = connection->connectionId().toString();
    for (int row = 0; row < table_->rowCount(); ++row) {
        QTableWidgetItem* id = table_->item(row, IdColumn);
        if (id && id->data(Qt::UserRole).toString() == server && id->text() == job && table_->item(row, StateColumn))
            table_->item(row, StateColumn)->setText(state);
    }
}

void JobQueueWidget::act(bool stop)
{
    const int row = table_->currentRow();
    if (row < 0 || !table_->item(row, IdColumn) || !manager_)
        return;
    const QString server = table_->item(row, IdColumn)->data(Qt::UserRole).toString();
    const QString job = table_->item(row, IdColumn)->text();
    for (const QPointer<QueueConnection>& connection : shown_) {
        if (!connection || connection->connectionId().toString() != server)
            continue;
        if (stop)
            connection->stopJob(job);
        else
            connection->requestRemoveJob(job);
    }
}

ConnectionMonitoringGuard::ConnectionMonitoringGuard(QueueConnection* connection, QObject* parent)
    : QObject(parent), connection_(connection), wasMonitoring_(JobQueueWidget::isMonitoring(connection))
{
    JobQueueWidget::setMonitoring(connection, true);
}

ConnectionMonitoringGuard::~ConnectionMonitoringGuard()
{
    JobQueueWidget::setMonitoring(connection_, wasMonitoring_);
}

} // namespace HPCServices

SolvingServicePage::SolvingServicePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& types,
                                       HPCServices::ConnectionManager* manager)
    : ServicePage(parent, types), label_(new QLabel(this)), table_(new QTableWidget(this)),
      tabs_(new QTabWidget(this)), manager_(manager)
{
    setObjectName("SolvingServicePage");
    auto* layout = new QVBoxLayout(getContentWidget());
    auto* row = new QHBoxLayout;
    row->addWidget(label_);
    label_->hide();
    row->addStretch(1);
    row->addWidget(getHeaderWidget());
    layout->addLayout(row);
    layout->addWidget(table_, 1);
    layout->addWidget(tabs_, 1);
    if (manager_) {
        jobs_ = new HPCServices::JobQueueWidget(manager_, 2, false, this);
        layout->addWidget(jobs_, 1);
        if (HPCServices::ConnectionManager::autoConnectAllowed())
            manager_->connectAllConnections(true);
    }
}

SolvingServicePage::~SolvingServicePage()
{
    delete jobs_;
    delete guard_;
}

void SolvingServicePage::release()
{
    if (jobs_) {
        jobs_->storeSuitePreferences();
        jobs_->setConnectionIdFilter({});
        jobs_->hide();
    }
    delete guard_;
    guard_ = nullptr;
}

void SolvingServicePage::setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instance)
{
    if (qobject_cast<ServiceGUI::ServiceInstanceHPC*>(getCurrentInstance()))
        release();
    tabs_->clear();
    ServicePage::setCurrentInstance(instance);
    if (!getCurrentInstanceWidget())
        return;
    tabs_->hide();
    table_->hide();
    label_->hide();
    if (jobs_)
        release();
    ServiceGUI::ServiceInstanceAbstract* chosen = getCurrentInstance();
    if (!chosen || !chosen->parent() || chosen->parent()->name(true) != "Queue")
        return;
    auto* queue = qobject_cast<ServiceGUI::ServiceInstanceHPC*>(chosen);
    if (!queue)
        return;
    const HPCServices::ConnectionId id = queue->getConnectionId();
    if (jobs_) {
        jobs_->reloadSuitePreferences();
        jobs_->setConnectionIdFilter({id});
        jobs_->setEditMode(id.type == HPCServices::ConnectionType::QuorvaneSolverQueue ? 2 : 0);
        jobs_->show();
    }
    auto* guard = new HPCServices::ConnectionMonitoringGuard(queue->getConnection(), this);
    if (guard_ != guard)
        delete guard_;
    guard_ = guard;
}
