#include "EntityGUI/FileDialogPreferences.h"

#include "Foundation/Qt/OwnSettings.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>

namespace DavoroDED {

namespace {

QSettings userSettings()
{
    OwnSettings::makeOrganizationFolder("Veltrane");
    return QSettings(QSettings::UserScope, "Veltrane", QCoreApplication::applicationName());
}

} // namespace

QString FileDialogPreferences::getDefaultPath(const QString& key)
{
    return OwnSettings::value(userSettings(), "DefaultPaths/" + key).toString();
}

void FileDialogPreferences::setDefaultPath(const QString& key, const QString& path)
{
    userSettings().setValue("DefaultPaths/" + key, path);
}

QFileDialog::Options FileDialogPreferences::getFileDialogOptions()
{
    // A platform's own dialog is another process's window, which neither the offscreen platform nor a test can reach.
    return QGuiApplication::platformName() == "offscreen" || qEnvironmentVariableIsSet("KV_ORVIX_QT_FILE_DIALOGS")
               ? QFileDialog::DontUseNativeDialog
               : QFileDialog::Options();
}

} // namespace DavoroDED
