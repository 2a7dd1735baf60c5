#pragma once

#include "Trailwick/DiagnosticsReport.h"

#include <QMainWindow>

class QAction;
class QComboBox;
class QDockWidget;
class QTextEdit;

namespace Trailwick {

class TopologyView;

/// Trailwick's window: the topology drawing, the report's progress lines in "Messages", the details of the chosen box,
/// and the actions that regenerate, load, import, add a computer and save. All work runs on the GUI thread; each
/// progress line lets the window repaint.
class DiagnosticsWindow : public QMainWindow, public MessageInterface {
    Q_OBJECT
public:
    DiagnosticsWindow();
    ~DiagnosticsWindow() override;

    void addMessage(const QString& line) override;
    /// Loads a topology file in place of the shown one; a failure shows "Failed to Load" and an empty drawing.
    void loadTopologyFile(const QString& path);
    void importTopologyFile(const QString& path);
    void addComputerNamed(const QString& name);
    /// Saves by the name's extension (".zip", ".xml", ".html"; a name without one takes the filter's): a zip after
    /// the options dialog, with the topology and report beside it.
    void saveToFile(QString path, const QString& selectedFilter);

    DiagnosticsReport& report() { return report_; }
    TopologyView* view() const { return view_; }
    QDockWidget* detailsDock() const { return detailsDock_; }
    QDockWidget* messagesDock() const { return messagesDock_; }
    QComboBox* sectionsBox() const { return sections_; }
    QTextEdit* detailsText() const { return details_; }
    QTextEdit* messagesText() const { return messages_; }
    QAction* action(const QString& text) const;

public slots:
    void slot_loadTopology();
    void slot_importTopology();
    void slot_saveTopology();
    void slot_generateTopology();
    void slot_scanNetwork();
    void slot_addComputer();
    void slot_selectedItem(EntityModel::Entity* entity);
    void slot_detailsChosen(const QString& text);

private:
    /// Runs a long operation with the window disabled; a failure is shown under the title.
    void runDisabled(const QString& failureTitle, const std::function<EntityModel::Entity*()>& operation);
    void showTopology(EntityModel::Entity* root);

    DiagnosticsReport report_;
    QDockWidget* messagesDock_ = nullptr;
    QTextEdit* messages_ = nullptr;
    TopologyView* view_ = nullptr;
    QDockWidget* detailsDock_ = nullptr;
    QComboBox* sections_ = nullptr;
    QTextEdit* details_ = nullptr;
    EntityModel::Entity* selected_ = nullptr;
};

} // namespace Trailwick
