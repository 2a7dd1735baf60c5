#pragma once

#include <QFileDialog>
#include <QString>

namespace DavoroDED {

/// Where each kind of file dialog of a program opens, kept in the program's user settings by a key of the caller's.
class FileDialogPreferences {
public:
    /// Empty when nothing was kept.
    static QString getDefaultPath(const QString& key);
    static void setDefaultPath(const QString& key, const QString& path);
    /// The options of every dialog: offscreen, and under tests, the program's own dialog in place of the platform's.
    static QFileDialog::Options getFileDialogOptions();
};

} // namespace DavoroDED
