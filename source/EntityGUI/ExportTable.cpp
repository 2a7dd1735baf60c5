#include "EntityGUI/ExportTable.h"

#include "EntityModel/CSV.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace DavoroDED {

void ExportTable::exportTabularData(const std::string& path, const Rows& rows)
{
    EntityModel::CSVExporter csv;
    for (const auto& row : rows) {
        for (const std::string& cell : row)
            csv.addValue(cell);
        csv.newLine();
    }
    QSaveFile file(QString::fromStdString(path));
    const std::string& text = csv.getCSV();
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit())
        throw std::runtime_error("Cannot write " + path + ": " + file.errorString().toStdString());
}

} // namespace DavoroDED
