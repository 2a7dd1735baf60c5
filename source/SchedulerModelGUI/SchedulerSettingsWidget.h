#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace ServiceGUI {
class ServiceInstanceOrvixCPP;
class ServiceInstanceWidgetBase;
} // namespace ServiceGUI

namespace Scheduler {

/// The settings of one scheduler server: the folder into which it downloads models from the store, and the copy of
/// the user's solver queues to it.
class SchedulerSettingsWidget : public QWidget {
    Q_OBJECT

public:
    /// `parent` is the server's instance widget.
    explicit SchedulerSettingsWidget(ServiceGUI::ServiceInstanceWidgetBase* parent);

    QLabel* folderLabel() const { return folder_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* copyQueuesButton() const { return copyQueues_; }
    /// What the last copy of the queues did.
    QLabel* copiedLabel() const { return copied_; }

    /// The user's queues, as the scheduler's file of them lists them: one "HPC Queue" entity each.
    static QString userQueuesFile();

private slots:
    void slot_copyUserQueues();
    void slot_changeModelStoreLocation();
    void slot_modelStoreFolderChanged();
    void slot_resetModelStoreLocation();

private:
    ServiceGUI::ServiceInstanceOrvixCPP* instance_;
    QLabel* folder_;
    QPushButton* change_;
    QPushButton* reset_;
    QPushButton* copyQueues_;
    QLabel* copied_;
};

} // namespace Scheduler
