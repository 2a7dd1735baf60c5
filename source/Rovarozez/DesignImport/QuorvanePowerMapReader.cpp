#include "Rovarozez/DesignImport/QuorvanePowerMapReader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <stdexcept>

namespace Quorvane {

using Geometry::Bound2D;

namespace {

constexpr double micrometresPerMetre = 1e6;

QList<QByteArray> cellsOf(const QByteArray& line)
{
    QList<QByteArray> cells = line.split(' ');
    cells.removeAll(QByteArray());
    return cells;
}

/// A cell that is no number reads as 0.
double numberOf(const QByteArray& cell)
{
    return cell.toDouble();
}

Bound2D rectangleOf(const QList<QByteArray>& cells)
{
    return {{numberOf(cells[0]) / micrometresPerMetre, numberOf(cells[1]) / micrometresPerMetre},
            {numberOf(cells[2]) / micrometresPerMetre, numberOf(cells[3]) / micrometresPerMetre}};
}

} // namespace

QString QuorvanePowerMapReader::tr(const char* text)
{
    return QCoreApplication::translate("Quorvane::QuorvanePowerMapReader", text);
}

PowerMap QuorvanePowerMapReader::read(const QString& fileName)
{
    QFile file(fileName);
    device_ = &file;
    struct Forget {
        QIODevice*& device;
        ~Forget() { device = nullptr; }
    } forget{device_};
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error(tr("Failed to open %1 for reading").arg(fileName).toStdString());

    PowerMap map = makeSingleCellMap({});
    while (const std::optional<QByteArray> line = readLine()) {
        if (line->isEmpty())
            continue;
        if (line->startsWith("POWER_MAP_AREA")) {
            map.merge(parseAreaLine(*line));
        } else if (line->startsWith("AREA_POWER_MAP")) {
            if (!map.hasValidArea())
                throw std::runtime_error(tr("Invalid Power Map in AREA_POWER_MAP").toStdString());
            readAreaPowerMap(map);
        } else if (line->startsWith("AREA_LEAKAGE_POWER_MAP")) {
            if (!map.hasValidArea())
                throw std::runtime_error(tr("Invalid Power Map in AREA_LEAKAGE_POWER_MAP").toStdString());
            readAreaLeakagePowerMap(map);
        }
    }
    return map;
}

std::optional<QByteArray> QuorvanePowerMapReader::readLine()
{
    if (!device_ || !device_->isReadable() || device_->atEnd())
        return std::nullopt;
    if (device_->pos() != 0)
        ++lineCount_;
    QByteArray line = device_->readLine();
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    line.replace('\t', ' ');
    return line;
}

QList<QByteArray> QuorvanePowerMapReader::readCells()
{
    const std::optional<QByteArray> line = readLine();
    return line ? cellsOf(*line) : QList<QByteArray>();
}

PowerMap QuorvanePowerMapReader::parseAreaLine(const QByteArray& line)
{
    const QList<QByteArray> cells = cellsOf(line);
    if (cells.size() != 5)
        raiseLineError(tr("Invalid number of cells. Expected 5 Cell."));
    return makeSingleCellMap(rectangleOf(cells.mid(1)));
}

void QuorvanePowerMapReader::readAreaPowerMap(PowerMap& map)
{
    const QList<QByteArray> header = readCells();
    if (header.size() != 1)
        raiseLineError(tr("Invalid number of cells. Expected 1 Cell."));
    for (qulonglong row = 0, rows = header[0].toULongLong(); row < rows; ++row) {
        const QList<QByteArray> cells = readCells();
        if (cells.size() != 5)
            raiseLineError(tr("Invalid number of cells. Expected 5 Cell."));
        map.addArea({rectangleOf(cells), std::make_unique<AreaPower>(numberOf(cells[4]))});
    }
}

void QuorvanePowerMapReader::readAreaLeakagePowerMap(PowerMap& map)
{
    const QList<QByteArray> header = readCells();
    if (header.size() != 2)
        raiseLineError(tr("Invalid number of cells. Expected 2 Cell."));
    const double temperature = numberOf(header[0]);
    for (qulonglong row = 0, rows = header[1].toULongLong(); row < rows; ++row) {
        const QList<QByteArray> cells = readCells();
        if (cells.size() != 5)
            raiseLineError(tr("Invalid number of cells. Expected 5 Cell."));
        auto power = std::make_unique<AreaPower>(0);
        power->addLeakage(temperature, numberOf(cells[4]));
        map.addArea({rectangleOf(cells), std::move(power)});
    }
}

void QuorvanePowerMapReader::raiseLineError(const QString& message) const
{
    const auto* file = qobject_cast<const QFile*>(device_);
    const QString name = file ? file->fileName() : QString();
    // "Processin" with its last letter missing is the text that the partner solver's users know from its own reader
    // of these files and may search a log for, so it is kept as it is.
    throw std::runtime_error(
        (message + '\n' + "Processin " + name + " line " + QString::number(lineCount_)).toStdString());
}

PowerMap readPowerMapFile(const QString& fileName)
{
    return QuorvanePowerMapReader().read(fileName);
}

} // namespace Quorvane
