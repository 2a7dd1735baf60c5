#include "EntityGUI/GUIPreference.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QWidget>

namespace DavoroDED {

namespace {

QSettings userSettings()
{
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
    const bool restored = window->restoreGeometry(settings.value(key + "/window").toByteArray());
    if (!restored) {
        window->resize(defaultSize);
        if (parent && centreOnParent)
            window->move(parent->geometry().center() - window->rect().center());
    }
    if (table) {
        const QList<QVariant> widths = settings.value(key + "/columns").toList();
        for (int column = 0; column < widths.size() && column < table->horizontalHeader()->count(); ++column)
            if (const int width = widths[column].toInt(); width > 0)
                table->setColumnWidth(column, width);
    }
    if (scrollArea && settings.contains(key + "/scroll"))
        scrollArea->verticalScrollBar()->setValue(settings.value(key + "/scroll").toInt());
    return restored;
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
