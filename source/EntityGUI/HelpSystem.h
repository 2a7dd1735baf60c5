#pragma once

#include <QString>
#include <QUrl>

namespace DavoroDED {

/// Opens the help pages of a program in the user's browser. Pages are files of the help folder: "<context>.html",
/// found first in the program's own sub-folder, then in the folder itself, else the program's "index.html". A window
/// with no context of its own gets the program's page, "<program>/<program>.html".
class HelpSystem {
public:
    static void initialise(const QString& helpFolder, const QString& toolName);
    static QString helpFolder();
    static QString toolName();
    /// Empty when no page fits; `anchor` names a place in the page.
    static QUrl helpUrlForContext(const QString& context, const QString& anchor = {});
    /// False, with a warning box, when the help has no such page or no browser takes it.
    static bool showHelpPageForContext(const QString& context, const QString& anchor = {});
};

} // namespace DavoroDED
