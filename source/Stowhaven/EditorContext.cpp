#include "Stowhaven/EditorContext.h"

#include "Foundation/Profiling/ProfileManager.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace EditorContext {

namespace {

struct Context {
    QPointer<QWidget> mainWindow;
    Tools::ToolProgress* progress = nullptr;
    EntityModel::Entities selection;
    F1HelpInstaller helpInstaller = nullptr;
};

Context& context()
{
    static Context shared;
    return shared;
}

} // namespace

QWidget* mainWindow()
{
    return context().mainWindow.data();
}

void setMainWindow(QWidget* window)
{
    context().mainWindow = window;
}

Tools::ToolProgress* progress()
{
    return context().progress;
}

void setProgress(Tools::ToolProgress* progress)
{
    context().progress = progress;
}

const EntityModel::Entities& selectedEntities()
{
    return context().selection;
}

void setSelectedEntities(EntityModel::Entities entities)
{
    context().selection = std::move(entities);
}

void setF1HelpInstaller(F1HelpInstaller installer)
{
    context().helpInstaller = installer;
}

void setupF1Help(QWidget* widget, const QString& topic, bool inDevStudio)
{
    if (context().helpInstaller)
        context().helpInstaller(widget, topic, inDevStudio);
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

Profiling::ProfileManager& profile()
{
    return Profiling::ProfileManager::instance();
}

} // namespace EditorContext
