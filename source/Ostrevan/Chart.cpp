#include "Ostrevan/Chart.h"

#include "EntityModel/CSV.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace Ostrevan {

History readHistory(const std::string& path)
{
    EntityModel::CSVParser table;
    try {
        table.parseFile(path);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Failed to read the history ") + error.what());
    }
    History history;
    for (const auto& row : table.getRows()) {
        // A table that changed its columns during the run starts again with new headings.
        if (!row.empty() && !row.front().empty() && !std::isdigit(static_cast<unsigned char>(row.front().front())) &&
            row.front().front() != '-') {
            history.headings = row;
            history.rows.clear();
            continue;
        }
        std::vector<double> values;
        for (const std::string& cell : row) {
            try {
                values.push_back(cell.empty() ? std::nan("") : std::stod(cell));
            } catch (const std::exception&) {
                values.push_back(std::nan(""));
            }
        }
        values.resize(history.headings.size(), std::nan(""));
        history.rows.push_back(std::move(values));
    }
    if (history.headings.size() < 2 || history.rows.empty())
        throw std::runtime_error("The history " + path + " holds no values.");
    return history;
}

QImage drawChart(const History& history, const std::vector<std::string>& series, const std::string& title, QSize size)
{
    std::vector<std::size_t> columns;
    for (std::size_t c = 1; c < history.headings.size(); ++c) {
        const std::string& heading = history.headings[c];
        if (heading == "Iteration" && c == 1)
            continue; // beside the time of a transient run
        if (series.empty() || std::ranges::any_of(series, [&](const std::string& s) { return heading.starts_with(s); }))
            columns.push_back(c);
    }
    if (columns.empty())
        throw std::runtime_error("No history matches the series asked for.");

    double xLow = std::numeric_limits<double>::infinity(), xHigh = -xLow, yLow = xLow, yHigh = -xLow;
    for (const auto& row : history.rows) {
        xLow = std::min(xLow, row[0]);
        xHigh = std::max(xHigh, row[0]);
        for (const std::size_t c : columns)
            if (std::isfinite(row[c])) {
                yLow = std::min(yLow, row[c]);
                yHigh = std::max(yHigh, row[c]);
            }
    }
    if (!(xHigh > xLow))
        xHigh = xLow + 1;
    if (!(yHigh > yLow)) {
        yLow -= 0.5;
        yHigh += 0.5;
    }

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot(70, 40, size.width() - 250, size.height() - 90);
    const auto at = [&](double x, double y) {
        return QPointF(plot.left() + (x - xLow) / (xHigh - xLow) * plot.width(),
                       plot.bottom() - (y - yLow) / (yHigh - yLow) * plot.height());
    };
    painter.setPen(Qt::black);
    painter.drawRect(plot);
    painter.drawText(QRectF(0, 5, size.width(), 30), Qt::AlignCenter, QString::fromStdString(title));
    painter.drawText(QRectF(plot.left(), plot.bottom() + 25, plot.width(), 20), Qt::AlignCenter,
                     QString::fromStdString(history.headings[0]));
    for (int tick = 0; tick <= 4; ++tick) {
        const double x = xLow + tick * (xHigh - xLow) / 4, y = yLow + tick * (yHigh - yLow) / 4;
        painter.drawText(QRectF(at(x, yLow).x() - 40, plot.bottom() + 5, 80, 18), Qt::AlignCenter,
                         QString::number(x, 'g', 4));
        painter.drawText(QRectF(0, at(xLow, y).y() - 9, plot.left() - 6, 18), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(y, 'g', 4));
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const QColor colour = QColor::fromHsv(int(i * 360 / columns.size()), 220, 200);
        painter.setPen(QPen(colour, 2));
        QPolygonF line;
        for (const auto& row : history.rows)
            if (std::isfinite(row[columns[i]]))
                line << at(row[0], row[columns[i]]);
        painter.drawPolyline(line);
        painter.drawText(QPointF(plot.right() + 12, plot.top() + 16 + 18.0 * double(i)),
                         QString::fromStdString(history.headings[columns[i]]));
    }
    return image;
}

} // namespace Ostrevan
