#pragma once

#include "EntityModel/Entity.h"

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QToolBox;

namespace DavoroDED {
class ProgressDialog;
class SearchBar;
}
namespace EntityModel {
class DataFactory;
}

namespace Gateway {

class DataSourceWidget;

/// The "Data Sources" tab: a collapsible page for each data source of one gateway server. It rebuilds its pages from
/// each list that the server sends, at most once per 500 ms and only while shown, adds sources through the data-source
/// wizard, and passes every request of its pages on as signals. From a change request until the next list it waits.
class DataSourcesView : public QWidget {
    Q_OBJECT

public:
    DataSourcesView(QWidget* parent, EntityModel::DataFactory* factory, const QString& serverHost);
    ~DataSourcesView() override;

    void setWaitingForResponse(bool waiting);
    bool isWaitingForResponse() const;

    QToolBox* sourceList() const { return sourceList_; }
    QPushButton* addButton() const { return addButton_; }
    DavoroDED::SearchBar* searchBar() const { return searchBar_; }
    const std::map<EntityModel::ID, DataSourceWidget*>& widgets() const { return widgetsById_; }
    int reloads() const { return reloads_; }
    /// Says what to do while the server lists no data source.
    QLabel* emptyNote() const { return emptyNote_; }

signals:
    void createDataSource(const QString& text);
    void deleteDataSource(const QString& id);
    void updatedDataSource(const QString& id, const QString& text);
    void runDataSourceDiscover(const QString& id);
    void runDataSourceMonitor(const QString& id);
    void runDataSourceFeedback(const QString& id);
    void getDataSourceStatus(const QString& id);
    /// "Test Web Services Interface" was chosen: whoever knows the gateway's web-service port opens the wizard there.
    void webServicesTestWanted();

public slots:
    void slot_receivedDataSourceList(const QString& text);
    void slot_updateDataSourceStatus(const QString& text);
    void slot_addNewDataSource(const QString& typeName);
    void slot_testWebServices();
    /// Opens the test wizard on the gateway's host at `port`, its web-service port; at the default one for 0.
    void openWebServicesTest(int port);
    void repopulateView();

private slots:
    void slot_searchBar();
    void slot_searchDelay(const QString& stringToFind);
    void slot_repopulateView();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void addPage(DataSourceWidget* widget);
    void removePages();

    QString serverHost_;
    QString pendingListText_;
    std::vector<EntityModel::EntityPtr> loadedEntities_;
    std::vector<EntityModel::EntityPtr> retiredEntities_;
    EntityModel::DataFactory* factory_;
    QString searchText_;
    QTimer* searchTimer_;
    QToolBox* sourceList_;
    std::map<EntityModel::ID, DataSourceWidget*> widgetsById_;
    EntityModel::ID selectedId_;
    bool isShown_ = false;
    bool isUpdating_ = false;
    QTimer* reloadTimer_;
    /// Made at the first list loaded while the window is active, then kept.
    DavoroDED::ProgressDialog* progressDialog_ = nullptr;
    QPushButton* addButton_;
    QLabel* waitingLabel_;
    QLabel* emptyNote_;
    QWidget* scroll_;
    DavoroDED::SearchBar* searchBar_;
    int reloads_ = 0;
};

} // namespace Gateway
