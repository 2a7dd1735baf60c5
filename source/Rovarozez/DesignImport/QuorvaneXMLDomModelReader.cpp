#include "Rovarozez/DesignImport/QuorvaneXMLDomModelReader.h"

#include "Rovarozez/DesignImport/QuorvaneElements.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <stdexcept>

namespace Quorvane {

namespace {

constexpr const char* topElement = "TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL";

/// What follows the last "/" or "\", so that a design written on Windows finds its maps beside it.
QString lastComponent(const QString& path)
{
    return path.mid(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

QString folderOf(const QString& fileName)
{
    const int slash = fileName.lastIndexOf('/');
    return slash < 0 ? QString(".") : fileName.left(slash);
}

} // namespace

QString QuorvaneXMLDomModelReader::tr(const char* text)
{
    return QCoreApplication::translate("Quorvane::QuorvaneXMLDomModelReader", text);
}

QuorvaneModelDocument QuorvaneXMLDomModelReader::readModel(const QString& fileName)
{
    return QuorvaneXMLDomModelReader().read(fileName);
}

QuorvaneModelDocument QuorvaneXMLDomModelReader::read(const QString& fileName)
{
    QuorvaneModelDocument model{QDomDocument(QFileInfo(fileName).completeBaseName()), {}};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || !model.document.setContent(&file, false))
        return {};
    model.root = model.document.firstChildElement(topElement);

    for (const QDomElement& set : childElements(model.root, "Power2DSourceSet"))
        for (QDomElement source : childElements(set, "Power2DSource")) {
            const QString given = powerMapFileOf(source);
            if (!given.isEmpty() && QFileInfo::exists(given))
                continue;
            const QString beside = folderOf(fileName) + '/' + lastComponent(given);
            // A source that names no file is not found either: "beside" would be the design's folder, which exists
            // and fails later as a map that cannot be read.
            if (given.isEmpty() || !QFileInfo::exists(beside))
                throw std::runtime_error(
                    tr("Unable to locate power map %1 - file %2").arg(nameOf(source), given).toStdString());
            setPowerMapFile(source, beside);
        }
    return model;
}

} // namespace Quorvane
