#include "EntityGUI/HelpSystem.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>

namespace DavoroDED {

namespace {

struct HelpSettings {
    QString folder;
    QString tool;
};

HelpSettings& settings()
{
    static HelpSettings instance;
    return instance;
}

/// A context comes from code and from help links: it may name a page, never a path.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.startsWith('.');
}

} // namespace

void HelpSystem::initialise(const QString& helpFolder, const QString& toolName)
{
    settings() = {helpFolder, toolName};
}

QString HelpSystem::helpFolder()
{
    return settings().folder;
}

QString HelpSystem::toolName()
{
    return settings().tool;
}

QUrl HelpSystem::helpUrlForContext(const QString& context, const QString& anchor)
{
    const HelpSettings& help = settings();
    if (help.folder.isEmpty())
        return {};
    QStringList candidates;
    if (isPlainName(context)) {
        if (isPlainName(help.tool))
            candidates << help.folder + '/' + help.tool + '/' + context + ".html";
        candidates << help.folder + '/' + context + ".html";
    }
    if (isPlainName(help.tool)) {
        // A window with no page of its own shows the program's page.
        if (context.isEmpty())
            candidates << help.folder + '/' + help.tool + '/' + help.tool + ".html";
        candidates << help.folder + '/' + help.tool + "/index.html";
    }
    candidates << help.folder + "/index.html";
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) {
            QUrl url = QUrl::fromLocalFile(QFileInfo(candidate).absoluteFilePath());
            if (!anchor.isEmpty())
                url.setFragment(anchor);
            return url;
        }
    return {};
}

bool HelpSystem::showHelpPageForContext(const QString& context, const QString& anchor)
{
    const QUrl url = helpUrlForContext(context, anchor);
    if (!url.isEmpty() && QDesktopServices::openUrl(url))
        return true;
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::translate("HelpSystem", "Help"),
                                url.isEmpty()
                                    ? QApplication::translate("HelpSystem", "No help page was found for \"%1\" in %2.")
                                          .arg(context, settings().folder)
                                    : QApplication::translate("HelpSystem", "The help page %1 could not be opened.")
                                          .arg(url.toLocalFile()),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("HelpSystemMessage");
    box->open();
    return false;
}

} // namespace DavoroDED
