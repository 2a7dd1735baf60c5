#pragma once

#include <QIcon>
#include <QString>

#include <string>

class QMovie;

namespace DavoroDED {

/// Finds the pictures of the programs by name in a list of folders, and keeps each once. A name is a file's base name:
/// "warning" is the first of "warning.svg", "warning.png" or "warning.ico" in the first folder that has one.
class IconFactory {
public:
    /// Empties the cache and starts the folder list with the config/icons folder beside the program.
    static void initialiseIcons();
    /// Folders are searched in the order in which they were added; one that does not exist is passed over.
    static void addSearchPath(const QString& folder);
    static QStringList searchPaths();

    /// Null when no folder has the picture. `large` asks for 32 pixels in place of 16 where there is a choice.
    static QIcon getIcon(const std::string& name, bool large);
    /// The picture at both sizes, for buttons and menus.
    static QIcon getIconSet(const std::string& name, bool large);
    /// The program's own icon: an ".ico" file where there is one, else the same as `getIcon`.
    static QIcon getICOIcon(const std::string& name, bool large);
    /// The icon of an entity type, or of one of its kinds ("Cabinet" and "Rack" look for "Cabinet_Rack" first).
    static QIcon getSubTypeIcon(const std::string& type, const std::string& subType);
    /// An animation, owned by the factory until `clearIcons`; null when there is no ".gif" of that name.
    static QMovie* getAnimatedIcon(const std::string& name);
    /// The path of the file that a name stands for; empty when there is none.
    static QString findIconFile(const std::string& name, const QStringList& suffixes = {"svg", "png", "ico"});

    static void clearIcons();
};

} // namespace DavoroDED
