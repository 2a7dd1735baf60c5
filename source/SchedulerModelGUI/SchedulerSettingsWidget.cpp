#include "SchedulerModelGUI/SchedulerSettingsWidget.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntitySaver.h"
#include "Foundation/Qt/OwnSettings.h"
#include "HPCClient/QueueConnection.h"
#include "HPCClient/StoredQueues.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "SchedulerModelGUI/SchedulerTypes.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "ServiceGUI/ServicePage.h"
#include "ServiceGUI/ServiceTypeWidget.h"
#include "ServiceLayer/ServiceClient.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSaveFile>
#include <QTcpSocket>
#include <QVBoxLayout>

namespace Scheduler {

namespace {

/// Where the scheduler puts the models that it downloads when no folder is chosen: a folder of its own data. Said so,
/// where "< User Default >" would name a folder of the user's, which the scheduler, a service of its own, never uses.
const char* const userDefault = "Default: Models in the scheduler's data folder";

/// Why nothing at the queue's address takes a connection within two seconds, or nothing when something does.
QString notAnswering(const HPCServices::ConnectionId& id)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(id.host, static_cast<quint16>(id.port));
    if (socket.waitForConnected(2000)) {
        socket.abort();
        return {};
    }
    return socket.error() == QAbstractSocket::SocketTimeoutError ? QString("no answer") : socket.errorString();
}

} // namespace

SchedulerSettingsWidget::SchedulerSettingsWidget(ServiceGUI::ServiceInstanceWidgetBase* parent)
    : QWidget(parent), instance_(qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(parent->getInstance())),
      folder_(new QLabel(this)), change_(new QPushButton("Change ModelStore Download Location", this)),
      reset_(new QPushButton("Reset to Default Location", this)),
      copyQueues_(new QPushButton(tr("Copy User Queues to Scheduler"), this)), copied_(new QLabel(this))
{
    setObjectName("SchedulerSettingsWidget");
    setContentsMargins(0, 20, 0, 20);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(50, 0, 50, 0);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);
    folder_->setObjectName("folder");
    // The location's buttons have a row of their own, below it: beside it they made the page wider than Helmstead's
    // first window, and cut "Reset to Default Location".
    grid->addWidget(new QLabel("ModelStore Download Location: ", this), 0, 0);
    grid->addWidget(folder_, 0, 1, 1, 2);
    grid->addWidget(change_, 1, 0);
    grid->addWidget(reset_, 1, 1);
    grid->addWidget(copyQueues_, 2, 0);
    copied_->setObjectName("copied");
    copied_->setWordWrap(true);
    copied_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The note of a copy says what the copy did, or why it did nothing: it replaces all the scheduler's queues, and a
    // copy that failed or copied none must not pass for one that was made. It takes the whole width, below the
    // buttons, and wraps only where that is too narrow.
    column->addWidget(copied_);
    connect(change_, &QPushButton::clicked, this, &SchedulerSettingsWidget::slot_changeModelStoreLocation);
    connect(reset_, &QPushButton::clicked, this, &SchedulerSettingsWidget::slot_resetModelStoreLocation);
    connect(copyQueues_, &QPushButton::pressed, this, &SchedulerSettingsWidget::slot_copyUserQueues);
    if (instance_)
        connect(instance_, &ServiceGUI::ServiceInstanceAbstract::stateChanged, this,
                &SchedulerSettingsWidget::slot_modelStoreFolderChanged);
    slot_modelStoreFolderChanged();
}

QString SchedulerSettingsWidget::userQueuesFile()
{
    return QString::fromStdString(EntityModel::ApplicationData::getSchedulerSuitePreferencesFile());
}

void SchedulerSettingsWidget::slot_changeModelStoreLocation()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, "Choose the new ModelStore download location", QString(),
                                          QFileDialog::ShowDirsOnly);
    if (folder.isEmpty() || !instance_)
        return;
    instance_->setModelStoreDownloadDirectory(folder);
    slot_modelStoreFolderChanged();
}

void SchedulerSettingsWidget::slot_resetModelStoreLocation()
{
    if (instance_)
        instance_->setModelStoreDownloadDirectory(std::nullopt);
    slot_modelStoreFolderChanged();
}

void SchedulerSettingsWidget::slot_modelStoreFolderChanged()
{
    const std::optional<QString> folder = instance_ ? instance_->getModelStoreDownloadDirectory() : std::nullopt;
    folder_->setText(folder ? *folder : QString(userDefault));
}

void SchedulerSettingsWidget::slot_copyUserQueues()
{
    if (QMessageBox::warning(this, tr("Copying Queues to Scheduler"),
                             tr("All previously defined queues in scheduler will be replaced by the current user's "
                                "queues. Do you want to proceed?"),
                             QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    const EntityModel::DataFactory* factory = EntityModel::EntityEditor::getDataFactory();
    QString error;
    QStringList names, silent;
    if (!factory) {
        error = tr("The program has no data definitions.");
    } else {
        // The user's queues are those that Helmstead's settings list under Solver Queues: the ones the user added, or
        // this computer's own for a user who has added none. Each becomes one queue of the scheduler, named as a
        // connection to it is ("host:port [QuorvaneSolverQueue]"), by which tasks choose it.
        std::vector<EntityModel::EntityPtr> queues;
        EntityModel::Entities written;
        try {
            for (const HPCServices::ConnectionId& id : HPCServices::StoredQueues::offered()) {
                if (id.type != HPCServices::ConnectionType::QuorvaneSolverQueue)
                    continue;
                EntityModel::EntityPtr queue = factory->createNewEntity(Types::queueType(), id.toString().toStdString());
                queue->setValue("Host", id.host.toStdString());
                queue->setValue("Port", std::to_string(id.port));
                names << id.toString();
                if (const QString why = notAnswering(id); !why.isEmpty())
                    silent << tr("%1 does not answer now (%2)").arg(id.toString(), why);
                written.push_back(queue.get());
                queues.push_back(std::move(queue));
            }
            if (written.empty()) {
                // An empty copy would take the scheduler's own queues away and give it none.
                copied_->setText(tr("Nothing was copied: you keep no solver queue. Add one under Solver Queues, "
                                    "then copy again."));
                return;
            }
            const std::string xml = EntityModel::EntitySaver(*factory).toXml(written);
            OwnSettings::makeFolderOf(userQueuesFile());
            QSaveFile file(userQueuesFile());
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(xml)) < 0 || !file.commit())
                error = file.errorString();
        } catch (const std::exception& failure) {
            error = QString::fromStdString(failure.what());
        }
    }
    if (!error.isEmpty()) {
        copied_->setText(tr("The queues could not be copied: %1").arg(error));
        QMessageBox::warning(this, tr("Copying Queues to Scheduler"),
                             tr("The queues could not be copied: %1").arg(error));
        return;
    }
    QString note = names.size() == 1 ? tr("The scheduler now offers one queue to solve on: %1.").arg(names.front())
                                     : tr("The scheduler now offers %1 queues to solve on: %2.")
                                           .arg(names.size())
                                           .arg(names.join(", "));
    // A queue that is copied while it is stopped is kept, as the user's list keeps it; a task that solves on it fails
    // until it runs, which the user hears of now rather than from the task.
    if (!silent.isEmpty())
        note += ' ' + silent.join("; ") + tr(": a task that solves on it fails until it runs. Start it, or take it off "
                                             "Solver Queues and copy again.");
    copied_->setText(note);
    // The scheduler's page offers them at once: the server is asked for its queues again.
    if (ServiceClient* client = instance_ ? instance_->getClientConnection() : nullptr)
        client->sendMessage(ServiceMessage(Message::getHPCQueueInfo, 0));
}

} // namespace Scheduler
