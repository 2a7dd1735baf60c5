#include "Helmstead/SolvingServicePage.h"

#include "EntityGUI/LosingQuestion.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "Foundation/Progress/ToolProgressBase.h"
#include "Foundation/Qt/OwnSettings.h"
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
#include <QTextDocument>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>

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

/// The text of the first element of that tag in a job's XML, its character references read.
QString fieldText(const QString& xml, const QString& tag)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == tag)
            return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    return {};
}

/// The state as the table shows it: a failed job with why, as the queue tells it to the job's owner (its first
/// error), else with the exit code that its solver ended with.
QString shownState(const QString& job, const QString& state)
{
    if (state != "Failed")
        return state;
    QString reason = fieldText(job, "LastFatalErrorMessage").simplified();
    const QString exitCode = field(job, "ExitCode");
    if (reason.isEmpty() && !exitCode.isEmpty() && exitCode != "0" && exitCode != "-1")
        reason = JobQueueWidget::tr("the solver ended with exit code %1").arg(exitCode);
    return reason.isEmpty() ? state : state + ": " + reason;
}

} // namespace

/// A running job whose progress the table shows: the share of its steps done, as the queue's copy of its progress
/// file tells it.
struct JobQueueWidget::Followed : Tools::ToolProgressBase {
    QPointer<QueueConnection> connection;
    QString job;
    std::function<void(const Followed&)> shown;
    int total = 0;
    int done = 0;

    bool isCancelled() const override { return false; }
    bool hadFatalError() const override { return false; }
    void setModelChanged() override {}
    void closeProgress() override {}
    void reset() override {}

    /// "37 % (370 of 1000)"; empty before the job has told how many steps it takes.
    QString text() const
    {
        if (total <= 0)
            return {};
        const auto percent = std::clamp<long long>(static_cast<long long>(done) * 100 / total, 0, 100);
        return QString("%1 % (%2 of %3)").arg(percent).arg(done).arg(total);
    }

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override
    {
        using Tools::Progress::Kind;
        for (const Tools::Progress::ProgressInfo& record : records) {
            const auto* data = dynamic_cast<const Tools::Progress::ProgressData<int>*>(record.getProgress().get());
            const int number = data ? data->getData() : 0;
            switch (record.kind()) {
            case Kind::TotalProgressSteps:
                total = std::max(number, 0);
                done = 0;
                break;
            case Kind::AddToTotalProgressSteps: total += std::max(number, 0); break;
            case Kind::ProgressStep: done = number; break;
            case Kind::IncrementProgressSteps: done += number; break;
            default: break;
            }
        }
        if (shown)
            shown(*this);
    }
};

JobQueueWidget::~JobQueueWidget()
{
    forgetProgress();
}

JobQueueWidget::JobQueueWidget(QPointer<ConnectionManager> manager, int editMode, bool, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), editMode_(editMode), table_(new QTableWidget(this)),
      stop_(new QPushButton(tr("Stop"), this)), remove_(new QPushButton(tr("Remove"), this)),
      message_(new QLabel(this)), poll_(new QTimer(this))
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
    table_->setColumnCount(6);
    table_->setHorizontalHeaderLabels({tr("Id"), tr("Name"), tr("User"), tr("State"), tr("Cores"), tr("Progress")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stop_->setObjectName("stop");
    remove_->setObjectName("remove");
    connect(stop_, &QPushButton::clicked, this, [this] { act(true); });
    connect(remove_, &QPushButton::clicked, this, [this] { act(false); });
    // Stop and Remove act on the chosen job: with none chosen, or none listed, they are off.
    const auto chosen = [this] {
        const bool any = !table_->selectedItems().isEmpty() && table_->item(table_->currentRow(), IdColumn);
        stop_->setEnabled(any);
        remove_->setEnabled(any);
    };
    connect(table_, &QTableWidget::itemSelectionChanged, this, chosen);
    connect(table_->model(), &QAbstractItemModel::rowsRemoved, this, chosen);
    chosen();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(stop_);
    buttons->addWidget(remove_);
    message_->setObjectName("message");
    // A message that names why a job may stay is read whole, on as many lines as it needs.
    message_->setWordWrap(true);
    buttons->addWidget(message_, 1);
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
    const QStringList widths = OwnSettings::value(QSettings("Veltrane", "Helmstead"), "JobQueueWidget/columnWidths")
                                   .toString()
                                   .split(',', Qt::SkipEmptyParts);
    for (int column = 0; column < widths.size() && column < table_->columnCount(); ++column)
        if (const int width = widths[column].toInt(); width > 0)
            table_->setColumnWidth(column, width);
}

void JobQueueWidget::setConnectionIdFilter(const std::vector<ConnectionId>& filter)
{
    for (const QMetaObject::Connection& link : links_)
        disconnect(link);
    links_.clear();
    forgetProgress();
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
        links_.push_back(
            connect(connection, &QueueConnection::stateChanged, this, [this, connection](ConnectionState state) {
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
    // The rows of this connection are replaced; those of the others stay, and so does the job chosen.
    const QString server = connection->connectionId().toString();
    QString chosenServer;
    QString chosenJob;
    if (const int current = table_->currentRow(); current >= 0 && table_->item(current, IdColumn)) {
        chosenServer = table_->item(current, IdColumn)->data(Qt::UserRole).toString();
        chosenJob = table_->item(current, IdColumn)->text();
    }
    for (int row = table_->rowCount() - 1; row >= 0; --row)
        if (table_->item(row, IdColumn) && table_->item(row, IdColumn)->data(Qt::UserRole).toString() == server)
            table_->removeRow(row);
    if (removing_ && removing_->first == server &&
        std::ranges::none_of(jobs, [&](const QString& job) { return field(job, "JobId") == removing_->second; })) {
        message_->setText(tr("Job %1 was removed from the queue.").arg(removing_->second));
        removing_.reset();
    }
    QStringList running;
    for (const QString& job : jobs) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        // The cores that the queue gives the job, else those that its options ask for.
        QString cores = field(job.left(job.indexOf("<Job_Link")), "Number_Of_Cores");
        if (cores.isEmpty())
            cores = field(job, "Number_Of_Cores");
        // Names are the owners' words, with their XML references read: "A & B" is shown so, not as "A &amp; B".
        const QString values[] = {field(job, "JobId"),  fieldText(job, "Job_Name"), fieldText(job, "User_Name"),
                                  field(job, "State"), cores,                      QString()};
        for (int column = 0; column < table_->columnCount(); ++column)
            table_->setItem(row, column, new QTableWidgetItem(values[column]));
        table_->item(row, IdColumn)->setData(Qt::UserRole, server);
        QTableWidgetItem* state = table_->item(row, StateColumn);
        state->setData(Qt::UserRole, values[StateColumn]);
        state->setText(shownState(job, values[StateColumn]));
        if (state->text() != values[StateColumn]) {
            // A reason may quote a model's files: the tip shows it as the cell does, whatever markup it holds.
            state->setToolTip(Qt::convertFromPlainText(state->text()));
            // The first reason shown widens a column of the default width to show it, up to half the table; a width
            // that the user chose stands.
            const int wanted =
                std::min(table_->fontMetrics().horizontalAdvance(state->text()) + 16, table_->viewport()->width() / 2);
            if (!widenedForReason_ &&
                table_->columnWidth(StateColumn) <= table_->horizontalHeader()->defaultSectionSize() &&
                wanted > table_->columnWidth(StateColumn))
                table_->setColumnWidth(StateColumn, wanted);
            widenedForReason_ = true;
        }
        if (values[StateColumn] == "Running")
            running << values[IdColumn];
        for (const std::unique_ptr<Followed>& followed : followed_)
            if (followed->connection == connection && followed->job == values[IdColumn])
                table_->item(row, ProgressColumn)->setText(followed->text());
        if (server == chosenServer && values[IdColumn] == chosenJob)
            table_->selectRow(row);
    }
    followProgress(connection, running);
}

void JobQueueWidget::followProgress(QueueConnection* connection, const QStringList& running)
{
    // Only while monitored, and only jobs that nothing else in this program follows already.
    const bool monitored = isMonitoring(connection);
    std::erase_if(followed_, [&](const std::unique_ptr<Followed>& followed) {
        if (followed->connection != connection || (monitored && running.contains(followed->job)))
            return false;
        connection->abandonJob(followed->job);
        return true;
    });
    if (!monitored)
        return;
    for (const QString& job : running) {
        if (connection->knowsJob(job))
            continue;
        auto followed = std::make_unique<Followed>();
        followed->connection = connection;
        followed->job = job;
        const QString server = connection->connectionId().toString();
        followed->shown = [this, server](const Followed& progress) {
            for (int row = 0; row < table_->rowCount(); ++row) {
                QTableWidgetItem* id = table_->item(row, IdColumn);
                if (id && id->data(Qt::UserRole).toString() == server && id->text() == progress.job)
                    table_->item(row, ProgressColumn)->setText(progress.text());
            }
        };
        // The list says that it runs; asking the queue first would wait here, inside the reading of this
        // connection's messages, for an answer queued behind them, and hold the table still meanwhile.
        connection->watchJob(job, followed.get(), JobState::Running);
        connection->followProgress(job, 100); // the jobs followed here run
        followed_.push_back(std::move(followed));
    }
}

void JobQueueWidget::forgetProgress()
{
    for (const std::unique_ptr<Followed>& followed : followed_)
        if (followed->connection)
            followed->connection->abandonJob(followed->job);
    followed_.clear();
}

void JobQueueWidget::showState(QueueConnection* connection, const QString& job, const QString& state)
{
    const QString server = connection->connectionId().toString();
    for (int row = 0; row < table_->rowCount(); ++row) {
        QTableWidgetItem* id = table_->item(row, IdColumn);
        QTableWidgetItem* shown = table_->item(row, StateColumn);
        // A state told again keeps the reason that the list gave with it.
        if (id && id->data(Qt::UserRole).toString() == server && id->text() == job && shown &&
            shown->data(Qt::UserRole).toString() != state) {
            shown->setData(Qt::UserRole, state);
            shown->setText(state);
            shown->setToolTip({});
        }
    }
}

void JobQueueWidget::act(bool stop)
{
    const int row = table_->currentRow();
    if (row < 0 || !table_->item(row, IdColumn) || !manager_) {
        message_->setText(stop ? tr("Choose the job to stop in the table.")
                               : tr("Choose the job to remove in the table."));
        return;
    }
    const QString server = table_->item(row, IdColumn)->data(Qt::UserRole).toString();
    const QString job = table_->item(row, IdColumn)->text();
    const QString name = table_->item(row, NameColumn) ? table_->item(row, NameColumn)->text() : QString();
    if (!stop) {
        // The job's name is its owner's, another account's for an administrator: it is shown as the text it is.
        // Enter, pressed for the question as for the window before it, keeps the job: a running solve is ended only
        // by a Yes that the user chose.
        if (!DavoroDED::askBeforeLosing(
                this, tr("Remove Job?"),
                tr("Remove job %1 (%2) from the queue? Its results are not kept, and a program that waits for it is "
                   "told that it was removed.")
                    .arg(job, name),
                "removeJob"))
            return;
    }
    for (const QPointer<QueueConnection>& connection : shown_) {
        if (!connection || connection->connectionId().toString() != server)
            continue;
        if (!connection->isConnectedToServer()) {
            message_->setText(tr("The queue %1 is not connected: nothing was sent.").arg(server));
            return;
        }
        const QString owner = table_->item(row, UserColumn) ? table_->item(row, UserColumn)->text() : QString();
        const bool own = owner.isEmpty() || owner == QString::fromStdString(FileSystem::MachineInfo::username());
        if (stop) {
            // The queue answers a Stop that it refuses with nothing, as it does a removal: where the job is another
            // account's, the user is told that the queue may keep running it.
            connection->stopJob(job);
            message_->setText(own ? tr("Job %1 was asked to stop.").arg(job)
                                  : tr("The queue was asked to stop job %1, which is %2's: it stops another account's "
                                       "job only for its administrators.")
                                        .arg(job, owner));
        } else {
            // The queue answers a removal that it refuses with nothing: the job is said to be removed only once the
            // queue's list has lost it (showJobs), and the user is told at once where the queue may keep it.
            connection->requestRemoveJob(job);
            removing_ = {server, job};
            message_->setText(
                own ? tr("The queue was asked to remove job %1.").arg(job)
                    : tr("The queue was asked to remove job %1, which is %2's: it removes another account's job only "
                         "for its administrators.")
                          .arg(job, owner));
        }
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
    : ServicePage(parent, types), label_(new QLabel(this)), table_(new QTableWidget(this)), tabs_(new QTabWidget(this)),
      manager_(manager)
{
    setObjectName("SolvingServicePage");
    auto* layout = new QVBoxLayout(getContentWidget());
    auto* row = new QHBoxLayout;
    row->addWidget(label_);
    label_->hide();
    row->addStretch(1);
    row->addWidget(getHeaderWidget());
    layout->addLayout(row);
    layout->addWidget(pageNote());
    layout->addWidget(table_, 1);
    layout->addWidget(tabs_, 1);
    // What the page shows comes with the server chosen; until then its note says what to do.
    table_->hide();
    tabs_->hide();
    if (manager_) {
        jobs_ = new HPCServices::JobQueueWidget(manager_, 2, false, this);
        jobs_->hide();
        layout->addWidget(jobs_, 1);
        QAbstractItemModel* rows = jobs_->table()->model();
        connect(rows, &QAbstractItemModel::rowsInserted, this, &SolvingServicePage::updateNote);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, &SolvingServicePage::updateNote);
        connect(rows, &QAbstractItemModel::modelReset, this, &SolvingServicePage::updateNote);
    }
    // Takes the room that no view takes, so that the tool row and the note stay at the top.
    layout->addStretch(0);
    if (manager_) {
        if (HPCServices::ConnectionManager::autoConnectAllowed())
            manager_->connectAllConnections(true);
    }
}

SolvingServicePage::~SolvingServicePage()
{
    disconnect(watched_);
    // The table tells of its rows as it goes, when its server may be gone already; the note is not asked for then.
    if (jobs_)
        disconnect(jobs_->table()->model(), nullptr, this, nullptr);
    delete std::exchange(jobs_, nullptr);
    delete guard_;
}

void SolvingServicePage::release()
{
    disconnect(watched_);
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
    setPageNote({});
    ServicePage::setCurrentInstance(instance);
    // With no instance chosen the job list is hidden, not shown unfiltered: the list holds the jobs of every connection,
    // and shown here it would seem to be the jobs of whichever queue the page showed last.
    if (!getCurrentInstanceWidget()) {
        if (jobs_)
            jobs_->hide();
        return;
    }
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
        // Jobs may be stopped and removed (mode 2) only on a queue that solves queued models, which the suite's own
        // solver queue alone does; the other kinds of connection are shown read-only (mode 0).
        jobs_->setEditMode(id.type == HPCServices::ConnectionType::QuorvaneSolverQueue ? 2 : 0);
        jobs_->show();
    }
    auto* guard = new HPCServices::ConnectionMonitoringGuard(queue->getConnection(), this);
    if (guard_ != guard)
        delete guard_;
    guard_ = guard;
    // The note below the tool row says why the list is empty (no connection, or no jobs yet) and is kept up to date as
    // the connection comes and goes, where an empty list alone would not tell the user what to do.
    if (HPCServices::QueueConnection* connection = queue->getConnection())
        watched_ = connect(connection, &HPCServices::QueueConnection::stateChanged, this,
                           &SolvingServicePage::updateNote);
    updateNote();
}

void SolvingServicePage::updateNote()
{
    if (!jobs_)
        return;
    auto* queue = qobject_cast<ServiceGUI::ServiceInstanceHPC*>(getCurrentInstance());
    if (!queue)
        return;
    const HPCServices::QueueConnection* connection = queue->getConnection();
    if (!connection || !connection->isConnectedToServer())
        setPageNote(tr("Not connected to the queue at %1. Start QuorvaneSolverQueue there, or correct its address "
                       "under Settings; the page connects once the queue answers.")
                        .arg(queue->name()));
    else if (jobs_->table()->rowCount() == 0)
        setPageNote(tr("The queue at %1 holds no jobs. A job shows here, with its progress, once a model is sent to "
                       "this queue, as Rovarozez's \"Solve In Queue\" does.")
                        .arg(queue->name()));
    else
        setPageNote({});
}
