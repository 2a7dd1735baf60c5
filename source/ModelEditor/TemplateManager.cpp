#include "ModelEditor/TemplateManager.h"

#include <QDir>

namespace DavoroDED {

TemplateManager& TemplateManager::instance()
{
    static TemplateManager manager;
    return manager;
}

void TemplateManager::initialise(const QString& installed, const QString& user)
{
    folders_ = QStringList{installed, user};
}

QStringList TemplateManager::templates() const
{
    QStringList files;
    for (const QString& folder : folders_)
        for (const QFileInfo& file : QDir(folder).entryInfoList({"*.xml", "*.equipment"}, QDir::Files, QDir::Name))
            files << file.filePath();
    return files;
}

QString TemplateManager::defaultTemplate() const
{
    const QStringList files = templates();
    return files.isEmpty() ? QString() : files.front();
}

} // namespace DavoroDED
