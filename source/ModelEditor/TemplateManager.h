#pragma once

#include <QString>
#include <QStringList>

namespace DavoroDED {

/// The folders of the templates of new models: the installed ones, then the user's.
class TemplateManager {
public:
    static TemplateManager& instance();
    void initialise(const QString& installed, const QString& user);
    /// The model files of both folders, installed first, each folder's by name.
    QStringList templates() const;
    /// The first of them; empty when there is none.
    QString defaultTemplate() const;

private:
    QStringList folders_;
};

} // namespace DavoroDED
