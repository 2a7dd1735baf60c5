#pragma once

#include "EntityModel/Entity.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>

namespace DavoroDED {
class EntityTree;
class MultiViewPanel;
} // namespace DavoroDED

namespace IButton {

class IButtonWriter;

/// The "iButton®" menu of the gateway page: read the loggers and send their curves to the gateway server under the
/// names mapped to their serials, start and clear missions, show a mission summary, import a serial map.
class IButtonMenu : public QMenu {
    Q_OBJECT

public:
    explicit IButtonMenu(QWidget* parent);
    ~IButtonMenu() override;

    /// Whether "Read..." sends to the server (the gateway page) or builds the model (a program with a project).
    void setForServer(bool forServer);
    bool isForServer() const { return forServer_; }
    /// Where model mode finds the selected entities; none selects nothing.
    void setSelectionProvider(std::function<EntityModel::Entities()> provider) { selection_ = std::move(provider); }
    /// Where model mode selects the model object of a finished read and opens a view of it; either may be null.
    void setModelViews(DavoroDED::EntityTree* tree, DavoroDED::MultiViewPanel* panel);

    QAction* readAction() const { return read_; }
    QAction* resetAction() const { return reset_; }
    QAction* clearAction() const { return clear_; }
    QAction* summaryAction() const { return summary_; }
    QAction* importAction() const { return import_; }

    static const char* manufacturer() { return "Dallas Semiconductor Corporation"; }
    static const char* model() { return "iButton®"; }

signals:
    void newTemperatureSensor(QString serial, QString name, QString tempCurve, QString manufacturer, QString model);
    void newHumiditySensor(QString serial, QString name, QString humidCurve, QString manufacturer, QString model);

public slots:
    void slot_read();
    void slot_readForServer();
    void slot_reset();
    void slot_summary();
    void slot_importSerialMap();
    void slot_clear();

private:
    void warn(const QString& title, const std::string& text);

    QAction* read_;
    QAction* reset_;
    QAction* clear_;
    QAction* summary_;
    QAction* import_;
    bool forServer_ = true;
    std::unique_ptr<IButtonWriter> resetWriter_;
    std::function<EntityModel::Entities()> selection_;
    QPointer<DavoroDED::EntityTree> tree_;
    QPointer<DavoroDED::MultiViewPanel> panel_;
};

} // namespace IButton
