#pragma once

#include <QSize>
#include <QString>

class QScrollArea;
class QTableView;
class QWidget;

namespace DavoroDED {

/// Keeps the geometry of windows, and the column widths of their tables, in the program's user settings
/// (organisation "Veltrane", the application's name), under the window's object name.
class GUIPreference {
public:
    /// Restores what `storeWindowGeometry` kept, or gives the window `defaultSize`, centred on `parent` when there is
    /// one and `centreOnParent` is set, else on its screen; either way it then fits that screen. False when nothing was
    /// kept.
    static bool restoreWindowGeometry(QWidget* window, QSize defaultSize, QWidget* parent = nullptr,
                                      bool centreOnParent = false, QTableView* table = nullptr,
                                      QScrollArea* scrollArea = nullptr);
    static void storeWindowGeometry(QWidget* window, QTableView* table = nullptr, QScrollArea* scrollArea = nullptr);

    /// Makes a window, frame and all, fit the free part of the screen that it opens on: a size larger than that room
    /// shrinks to it, and a window that would reach outside it is moved inside.
    static void fitToScreen(QWidget* window);

    /// Widens a small window, a dialog of a line or a short list, until its title is whole in the title bar beside
    /// the window manager's icon and buttons.
    static void fitTitle(QWidget* window);
    /// The width at which a window's title is whole in its title bar.
    static int titleWidth(const QWidget* window);

    /// The settings key of a window.
    static QString geometryKey(const QWidget* window);
};

} // namespace DavoroDED
