#pragma once

#include "Rovarozez/DesignImport/PowerMap.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <cstdint>
#include <optional>

class QIODevice;

namespace Quorvane {

/// Reads a power-map text file (lengths in µm) into a `PowerMap`: an area, and sections of rectangles with fixed powers
/// or with leakage at a temperature. Every fault is a std::runtime_error; no map is returned in part.
class QuorvanePowerMapReader : public QObject {
public:
    QuorvanePowerMapReader() = default;

    PowerMap read(const QString& fileName);

private:
    static QString tr(const char* text);

    std::optional<QByteArray> readLine();
    QList<QByteArray> readCells();
    PowerMap parseAreaLine(const QByteArray& line);
    void readAreaPowerMap(PowerMap& map);
    void readAreaLeakagePowerMap(PowerMap& map);
    [[noreturn]] void raiseLineError(const QString& message) const;

    QIODevice* device_ = nullptr;
    std::uint64_t lineCount_ = 0; ///< the number of the line at hand, from 0
};

PowerMap readPowerMapFile(const QString& fileName);

} // namespace Quorvane
