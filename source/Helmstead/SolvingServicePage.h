#pragma once

#include "HPCClient/ConnectionManager.h"
#include "ServiceGUI/ServicePage.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace HPCServices {

/// The jobs of the queues of a connection manager, by id, name, user, state (a failed job's with why), cores and
/// progress, filtered to some of its connections. Edit mode 2 adds Stop and Remove for the job chosen, which say what
/// they did; its column widths are kept in the user's settings. The progress of a running job is followed while the
/// widget monitors its queue.
class JobQueueWidget : public QWidget {
    Q_OBJECT
public:
    enum Column { IdColumn, NameColumn, UserColumn, StateColumn, CoresColumn, ProgressColumn };
    /// How often a monitored queue is asked for its jobs besides its broadcasts, which tell only of state changes.
    static constexpr int pollIntervalMs = 2000;

    JobQueueWidget(QPointer<ConnectionManager> manager, int editMode, bool, QWidget* parent);
    ~JobQueueWidget() override;

    void setConnectionIdFilter(const std::vector<ConnectionId>& filter);
    void setEditMode(int mode);
    int editMode() const { return editMode_; }
    void storeSuitePreferences() const;
    void reloadSuitePreferences();

    QTableWidget* table() const { return table_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* removeButton() const { return remove_; }
    /// What the last Stop or Remove did.
    QLabel* messageLabel() const { return message_; }
    /// Asks each shown queue for its jobs again.
    void refresh();

    /// Whether the widget follows the jobs of a connection as they change; the page's guard turns it on.
    static bool isMonitoring(const QueueConnection* connection);
    static void setMonitoring(QueueConnection* connection, bool on);

private:
    void showJobs(QueueConnection* connection, const QStringList& jobs);
    void showState(QueueConnection* connection, const QString& job, const QString& state);
    void act(bool stop);
    /// Follows the progress of the running jobs of the connection, and forgets the others.
    void followProgress(QueueConnection* connection, const QStringList& running);
    void forgetProgress();

    struct Followed;
    QPointer<ConnectionManager> manager_;
    std::vector<std::unique_ptr<Followed>> followed_;
    int editMode_;
    std::vector<QPointer<QueueConnection>> shown_;
    std::vector<QMetaObject::Connection> links_;
    QTableWidget* table_;
    QPushButton* stop_;
    QPushButton* remove_;
    QLabel* message_;
    QTimer* poll_;
    bool widenedForReason_ = false;
    /// The queue and the job whose removal was asked, until the queue's list no longer holds it.
    std::optional<std::pair<QString, QString>> removing_;
};

/// Keeps monitoring on for one connection while it lives, and restores the state that it found.
class ConnectionMonitoringGuard : public QObject {
    Q_OBJECT
public:
    ConnectionMonitoringGuard(QueueConnection* connection, QObject* parent);
    ~ConnectionMonitoringGuard() override;

private:
    QPointer<QueueConnection> connection_;
    bool wasMonitoring_;
};

} // namespace HPCServices

/// The page of the solver queues: the queues of the user's list above, and the jobs of the one chosen below.
class SolvingServicePage : public ServiceGUI::ServicePage {
    Q_OBJECT
public:
    SolvingServicePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& types,
                       HPCServices::ConnectionManager* manager);
    ~SolvingServicePage() override;

    HPCServices::JobQueueWidget* jobQueueWidget() const { return jobs_; }
    const HPCServices::ConnectionMonitoringGuard* guard() const { return guard_; }

protected:
    void setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instance) override;

private:
    void release();
    /// Says why the jobs table is empty, and what to do, while it is.
    void updateNote();

    QLabel* label_;
    QTableWidget* table_;
    QTabWidget* tabs_;
    HPCServices::ConnectionManager* manager_;
    HPCServices::JobQueueWidget* jobs_ = nullptr;
    HPCServices::ConnectionMonitoringGuard* guard_ = nullptr;
    QMetaObject::Connection watched_;
};
