#pragma once

#include "ServiceGUI/ServiceSettingsWidget.h"

#include <QWidget>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace ServiceGUI {

/// The first page: every offered kind of service and the state of each of its servers. It tells the window the
/// summary (all ready) whenever a state changes, and which kind the user picked.
class StatusPage : public QWidget {
    Q_OBJECT

public:
    StatusPage(QWidget* parent, ServiceListWidget* services);

    bool overallStatus() const;
    QTreeWidget* tree() const { return tree_; }
    /// What to do about the servers that are not connected; hidden while every listed server is.
    QLabel* note() const { return note_; }

signals:
    void selectSection(ServiceGUI::TypeWidget* type);
    void statusSummary(bool ok);

public slots:
    void slot_refresh();

private:
    ServiceListWidget* services_;
    QTreeWidget* tree_;
    QLabel* note_;
};

} // namespace ServiceGUI
