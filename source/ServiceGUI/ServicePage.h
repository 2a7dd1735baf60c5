#pragma once

#include "ServiceGUI/ServiceTypeWidget.h"

#include <QFrame>
#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QToolButton;

namespace ServiceGUI {

class ServiceActionsOrvixCPP;

/// The row of one server on a service page.
class ServiceInstanceWidgetBase : public QFrame {
    Q_OBJECT

public:
    ServiceInstanceWidgetBase(ServiceInstanceAbstract* instance, QWidget* parent);

    ServiceInstanceAbstract* getInstance() const { return instance_; }
    /// The commands of its server, made on first use; null while its service gives none.
    virtual ServiceActionsOrvixCPP* getServiceInstanceActions() const;

public slots:
    /// Shows the outcome of a login: empty for success, else the reason.
    void slot_IsOK(const QString& text);
    void slot_refresh();

private:
    ServiceInstanceAbstract* instance_;
    QLabel* name_;
    QLabel* state_;
};

/// The base of the pages of services: the servers of its kinds above, and the page's own content below. Choosing a
/// server makes it current (`setCurrentInstance`).
class ServicePage : public QWidget {
    Q_OBJECT

public:
    ServicePage(QWidget* parent, std::vector<ServiceTypeWidget*> types);

    /// What the page lays out.
    QWidget* getContentWidget() const { return content_; }
    /// Goes at the end of the page's tool row.
    QWidget* getHeaderWidget() const { return header_; }
    ServiceInstanceWidgetBase* getCurrentInstanceWidget() const { return current_; }
    ServiceInstanceAbstract* getCurrentInstance() const { return current_ ? current_->getInstance() : nullptr; }
    const std::vector<ServiceTypeWidget*>& types() const { return types_; }
    void setInstanceSummaryArea(QWidget* area);
    /// A word on why the page shows nothing and what to do; hidden while it has no text. It takes the room that the
    /// page's views leave, its text at the top. Each page places it below its tool row; the page itself says so when
    /// no server of its kinds is listed.
    QLabel* pageNote() const { return note_; }
    void setPageNote(const QString& text);
    /// The rows of the servers, in the order of the page's kinds.
    std::vector<ServiceInstanceWidgetBase*> instanceWidgets() const { return rows_; }
    /// Makes a server current as a click on its row does.
    void selectInstance(ServiceInstanceAbstract* instance);

public slots:
    /// Makes the rows anew from the kinds' servers, keeping the current one where it is still listed.
    void slot_refreshPage();

protected:
    virtual void setCurrentInstance(ServiceInstanceWidgetBase* instance);

private:
    /// The page note when no server of the page's kinds is listed.
    void showNoServer();

    std::vector<ServiceTypeWidget*> types_;
    std::vector<ServiceInstanceWidgetBase*> rows_;
    QListWidget* list_;
    QWidget* header_;
    QWidget* content_;
    QLabel* note_;
    QWidget* summary_ = nullptr;
    ServiceInstanceWidgetBase* current_ = nullptr;
};

} // namespace ServiceGUI
