#pragma once

#include <QDockWidget>

class QTreeWidget;

namespace DavoroDED {
class MyMainWindow;
}

namespace ChangeManager {

/// A dock of the model's versions, each below the one that it was started from, the current one in bold. Choosing
/// one (a double-click, or Enter) makes it current; the model is then saved with it current.
class CalendarWidget : public QDockWidget {
    Q_OBJECT
public:
    /// Docks one on the right of the window; `floating` starts it undocked.
    static CalendarWidget* install(DavoroDED::MyMainWindow* window, bool floating);

    explicit CalendarWidget(DavoroDED::MyMainWindow& window);
    QTreeWidget* versions() const { return versions_; }
    /// Makes the version with that label current, as a choice in the list does.
    bool chooseVersion(const QString& label);

public slots:
    void slot_refresh();

private:
    DavoroDED::MyMainWindow& window_;
    QTreeWidget* versions_;
};

} // namespace ChangeManager
