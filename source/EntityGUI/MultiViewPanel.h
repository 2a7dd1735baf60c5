#pragma once

#include "EntityGUI/View.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;

namespace DavoroDED {

/// Views of the selection stacked in one column, each under a title: its name, and the entity it shows when that is
/// only one. The panel does not own its views; a view taken out stays the caller's.
class MultiViewPanel : public QWidget {
    Q_OBJECT

public:
    explicit MultiViewPanel(QWidget* parent = nullptr);
    /// Hands the views back, to their Qt parents of before.
    ~MultiViewPanel() override;

    /// At the end, or first when `first`; shown at once when `show`. A view that is in the panel already stays once.
    void addView(View* view, bool first = false, bool show = true);
    /// Out of the panel, hidden, and handed back to its Qt parent of before.
    void takeView(View* view);
    /// A new property sheet of the entities at the end, shown; unlike the views added, the panel keeps it and deletes
    /// it with itself.
    View* addViewOf(const EntityModel::Entities& entities);
    void showView(View* view);
    bool hasView(const View* view) const;
    const std::vector<View*>& views() const { return views_; }
    void updateViewTitles();

    /// The menu that the views' titles open; not owned.
    void setEntityMenu(QMenu* menu) { menu_ = menu; }
    QMenu* entityMenu() const { return menu_; }
    QString titleOf(const View* view) const;

private:
    struct Slot {
        View* view;
        QWidget* frame;
        QLabel* title;
        QWidget* formerParent;
    };
    Slot* slotOf(const View* view);
    /// Asks for a file and writes the view's table there; a failure is shown.
    void exportTable(View& view);

    QSplitter* splitter_;
    QScrollArea* scroll_ = nullptr;
    std::vector<View*> views_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<View>> owned_;
    QMenu* menu_ = nullptr;
};

} // namespace DavoroDED
