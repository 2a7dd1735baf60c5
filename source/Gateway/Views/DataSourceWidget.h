#pragma once

#include <QIcon>
#include <QWidget>

#include <memory>

class QCheckBox;
class QPushButton;
class QHBoxLayout;
class QTextBrowser;

namespace EntityModel {
class DataFactory;
class Entity;
} // namespace EntityModel
namespace IntegrationKit {
class RealTimeDataSource;
}

namespace Gateway {

/// The page of one data source: its summary and status, and the buttons that configure, run, enable, export and
/// delete it. It never talks to the server: each change leaves as a signal with the source's ID.
class DataSourceWidget : public QWidget {
    Q_OBJECT

public:
    DataSourceWidget(QWidget* parent, EntityModel::Entity* entity, EntityModel::DataFactory* factory);
    ~DataSourceWidget() override;

    /// The source's label, with " [Disabled]" when it is disabled; empty without a source.
    QString title() const;
    QIcon icon() const;
    /// The summary, the synchronisation times (unless the summary lists them) and the status, as HTML.
    void showStatus(const QString& status);
    /// While one of its dialogs is open.
    bool isBusy() const { return busy_; }
    QString id() const;
    IntegrationKit::RealTimeDataSource* dataSource() const { return source_.get(); }
    QTextBrowser* summary() const { return summary_; }
    /// The entity alone as the saver writes it.
    QString savedText() const;

signals:
    void deleteDataSource(QString id);
    void updatedDataSource(QString id, QString text);
    void runDataSourceDiscover(QString id);
    void runDataSourceMonitor(QString id);
    void runDataSourceFeedback(QString id);

public slots:
    void slot_deleteDataSource();
    void slot_configureDataSource();
    void slot_runDataSourceDiscover();
    void slot_runDataSourceMonitor();
    void slot_runDataSourceFeedback();
    void slot_enabled(bool on);
    void slot_exportDataSource();
    void slot_changeManagement();

private:
    bool busy_ = false;
    EntityModel::Entity* entity_;
    std::unique_ptr<IntegrationKit::RealTimeDataSource> source_;
    EntityModel::DataFactory* factory_;
    QPushButton* discover_ = nullptr;
    QPushButton* monitor_ = nullptr;
    QPushButton* feedback_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QPushButton* changeManagement_ = nullptr;
    QTextBrowser* summary_;
    /// The buttons that act on the source, and the row of Export... and Delete..., which stands at the end of theirs
    /// where the widget is wide enough and below it, at the right, where it is not.
    QHBoxLayout* actions_ = nullptr;
    QHBoxLayout* ends_ = nullptr;
    QHBoxLayout* endsBelow_ = nullptr;

    void placeEnds();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace Gateway
