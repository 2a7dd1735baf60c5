#include "EntityGUI/GUIPreference.h"

#include "Foundation/Qt/OwnSettings.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QLayout>
#include <QSpacerItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QWidget>

#include <algorithm>

namespace DavoroDED {

namespace {

QSettings userSettings()
{
    OwnSettings::makeOrganizationFolder("Veltrane");
    return QSettings(QSettings::UserScope, "Veltrane", QCoreApplication::applicationName());
}

} // namespace

QString GUIPreference::geometryKey(const QWidget* window)
{
    const QString name = window->objectName().isEmpty() ? QString(window->metaObject()->className())
                                                        : window->objectName();
    return "Geometry/" + QString(name).replace('/', '_');
}

bool GUIPreference::restoreWindowGeometry(QWidget* window, QSize defaultSize, QWidget* parent, bool centreOnParent,
                                          QTableView* table, QScrollArea* scrollArea)
{
    if (!window)
        return false;
    QSettings settings = userSettings();
    const QString key = geometryKey(window);
    const bool restored = window->restoreGeometry(OwnSettings::value(settings, key + "/window").toByteArray());
    if (!restored) {
        window->resize(defaultSize);
        if (parent && centreOnParent)
            window->move(parent->geometry().center() - window->rect().center());
        else if (window->isWindow() && defaultSize.isValid())
            if (const QScreen* screen = window->screen())
                window->move(screen->availableGeometry().center() - window->rect().center());
    }
    if (window->isWindow())
        fitToScreen(window);
    if (table) {
        const QList<QVariant> widths = OwnSettings::value(settings, key + "/columns").toList();
        for (int column = 0; column < widths.size() && column < table->horizontalHeader()->count(); ++column)
            if (const int width = widths[column].toInt(); width > 0)
                table->setColumnWidth(column, width);
    }
    if (const QVariant scroll = OwnSettings::value(settings, key + "/scroll"); scrollArea && scroll.isValid())
        scrollArea->verticalScrollBar()->setValue(scroll.toInt());
    return restored;
}

void GUIPreference::fitToScreen(QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // Before the first show the frame is not known yet: a title bar and borders of the usual size are allowed for.
    QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                   window->geometry().top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - window->geometry().right(),
                   window->frameGeometry().bottom() - window->geometry().bottom());
    if (!window->testAttribute(Qt::WA_WState_Created) || frame.isNull())
        frame = QMargins(8, 40, 8, 8);
    const QSize most = room.size().shrunkBy(frame);
    const QSize size = window->size().boundedTo(most).expandedTo(window->minimumSize().boundedTo(most));
    if (size != window->size())
        window->resize(size);
    // The frame's corner, where the window is placed: inside the room, title bar first.
    QPoint corner = window->frameGeometry().topLeft();
    const QSize whole = size.grownBy(frame);
    corner.setX(std::clamp(corner.x(), room.left(), std::max(room.left(), room.right() + 1 - whole.width())));
    corner.setY(std::clamp(corner.y(), room.top(), std::max(room.top(), room.bottom() + 1 - whole.height())));
    if (corner != window->frameGeometry().topLeft())
        window->move(corner);
}

int GUIPreference::titleWidth(const QWidget* window)
{
    // Title bars draw their text bold, with an icon on one side and three buttons on the other, about a line high
    // each, and a margin at either end.
    QFont bold = window->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return metrics.horizontalAdvance(window->windowTitle()) + 8 * metrics.height();
}

void GUIPreference::fitTitle(QWidget* window)
{
    if (!window)
        return;
    const int wanted = titleWidth(window);
    // A layout may set the window's least size itself (a dialog of Qt's own does): then a strut in it holds the width.
    // Asked its least size, a dialog that makes its layout late makes it now.
    (void)window->minimumSizeHint();
    if (QLayout* layout = window->layout()) {
        const QMargins margins = layout->contentsMargins();
        layout->addItem(new QSpacerItem(wanted - margins.left() - margins.right(), 0, QSizePolicy::Fixed,
                                        QSizePolicy::Fixed));
    } else
        window->setMinimumWidth(std::max(window->minimumWidth(), wanted));
}

void GUIPreference::storeWindowGeometry(QWidget* window, QTableView* table, QScrollArea* scrollArea)
{
    if (!window)
        return;
    QSettings settings = userSettings();
    const QString key = geometryKey(window);
    settings.setValue(key + "/window", window->saveGeometry());
    if (table) {
        QList<QVariant> widths;
        for (int column = 0; column < table->horizontalHeader()->count(); ++column)
            widths << table->columnWidth(column);
        settings.setValue(key + "/columns", widths);
    }
    if (scrollArea)
        settings.setValue(key + "/scroll", scrollArea->verticalScrollBar()->value());
}

} // namespace DavoroDED
