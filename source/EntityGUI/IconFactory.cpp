#include "EntityGUI/IconFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMovie>

#include <memory>

namespace DavoroDED {

namespace {

/// The factory serves the GUI thread only, as do the widgets that show its pictures.
struct Cache {
    QStringList folders;
    QHash<QString, QIcon> icons;
    QHash<QString, std::shared_ptr<QMovie>> movies;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

QIcon loadIcon(const QString& file)
{
    QIcon icon;
    for (const int edge : {16, 24, 32, 48})
        icon.addFile(file, QSize(edge, edge));
    return icon;
}

} // namespace

void IconFactory::initialiseIcons()
{
    clearIcons();
    cache().folders.clear();
    addSearchPath(QCoreApplication::applicationDirPath() + "/config/icons");
}

void IconFactory::addSearchPath(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (!cache().folders.contains(clean))
        cache().folders.append(clean);
    cache().icons.clear(); // a new folder may hold a picture that was missing before
}

QStringList IconFactory::searchPaths()
{
    return cache().folders;
}

QString IconFactory::findIconFile(const std::string& name, const QStringList& suffixes)
{
    const QString base = QString::fromStdString(name);
    if (base.isEmpty() || base.contains('/') || base.contains('\\') || base.startsWith('.'))
        return {};
    for (const QString& folder : cache().folders)
        for (const QString& suffix : suffixes) {
            const QFileInfo file(folder + '/' + base + '.' + suffix);
            if (file.isFile())
                return file.filePath();
        }
    return {};
}

QIcon IconFactory::getIcon(const std::string& name, bool large)
{
    const QString key = QString::fromStdString(name);
    if (const auto found = cache().icons.constFind(key); found != cache().icons.constEnd())
        return *found;
    const QString file = findIconFile(name);
    QIcon icon;
    if (!file.isEmpty())
        icon = loadIcon(file);
    cache().icons.insert(key, icon);
    (void)large; // scalable pictures serve both sizes
    return icon;
}

QIcon IconFactory::getIconSet(const std::string& name, bool large)
{
    return getIcon(name, large);
}

QIcon IconFactory::getICOIcon(const std::string& name, bool large)
{
    const QString ico = findIconFile(name, {"ico"});
    return ico.isEmpty() ? getIcon(name, large) : loadIcon(ico);
}

QIcon IconFactory::getSubTypeIcon(const std::string& type, const std::string& subType)
{
    if (!subType.empty()) {
        const QIcon specific = getIcon(type + '_' + subType, false);
        if (!specific.isNull())
            return specific;
    }
    return getIcon(type, false);
}

QMovie* IconFactory::getAnimatedIcon(const std::string& name)
{
    const QString key = QString::fromStdString(name);
    if (const auto found = cache().movies.constFind(key); found != cache().movies.constEnd())
        return found->get();
    const QString file = findIconFile(name, {"gif"});
    if (file.isEmpty())
        return nullptr;
    auto movie = std::make_shared<QMovie>(file);
    if (!movie->isValid())
        return nullptr;
    cache().movies.insert(key, movie);
    return movie.get();
}

void IconFactory::clearIcons()
{
    cache().icons.clear();
    cache().movies.clear();
}

} // namespace DavoroDED
