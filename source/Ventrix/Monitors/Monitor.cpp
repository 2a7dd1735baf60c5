#include "Ventrix/Monitors/Monitor.h"

#include "Ventrix/Attributes/Record.h"

#include <algorithm>
#include <ostream>

namespace Ventrix {
namespace {

struct DataCounts {
    std::size_t values = 9; ///< of version 0, which stores no counts
    std::size_t concentrations = 0;
    std::size_t flowIndices = 0;
};

DataCounts readCounts(Record r)
{
    constexpr const char* error = "Error reading number of monitor data!\n";
    DataCounts n;
    std::array<std::string, 2> label;
    r.before(1).heading({});
    r.between(1, 1).scanned("", error, label, n.values);
    r.between(2, 2).scanned("", error, label, n.values, label, n.concentrations);
    r.since(3).scanned("", error, label, n.values, label, n.concentrations, label, n.flowIndices);
    r.require(n.values <= Monitor::itemCount, error);
    return n;
}

} // namespace

void Monitor::record()
{
    for (int item = 0; item < itemCount; ++item)
        if (history.enabled[item])
            history.series[item].push_back(values[item]);
}

bool Monitor::hasValues() const
{
    return std::ranges::any_of(values, [](float value) { return value != 0.0f && value != noValue; });
}

void Monitor::clearValues()
{
    values.fill(0.0f);
    resizeConcentrationData(0);
    resizeFlowIndexData(0);
}

void Monitor::resizeConcentrationData(std::size_t count)
{
    concentrationDataA.resize(count);
    concentrationDataB.resize(count);
}

void Monitor::resizeFlowIndexData(std::size_t count)
{
    flowIndexDataA.resize(count);
    flowIndexDataB.resize(count);
}

void Monitor::writeText(std::ostream& out) const
{
    out << "Monitor Data " << itemCount << " Concentration Data " << concentrationDataA.size() << " FlowIndices Data "
        << flowIndexDataA.size() << '\n';
    for (const float value : values)
        out << value << '\n';
    for (std::size_t i = 0; i < concentrationDataA.size(); ++i) {
        const auto& a = concentrationDataA[i];
        const auto& b = concentrationDataB[i];
        out << a.first << ' ' << a.second << ' ' << b.first << ' ' << b.second << '\n';
    }
    for (std::size_t i = 0; i < flowIndexDataA.size(); ++i)
        out << flowIndexDataA[i] << ' ' << flowIndexDataB[i] << '\n';
}

void Monitor::readText(std::istream& in, int version)
{
    const Record r(in, version);
    const DataCounts counts = readCounts(r);
    for (std::size_t i = 0; i < counts.values; ++i)
        r.scanned("", "Error reading monitor data!\n", values[i]);

    // The lists grow line by line, so that a wild count allocates nothing.
    for (std::size_t i = 0; i < counts.concentrations; ++i) {
        constexpr const char* error = "Error reading monitor concentration data!\n";
        resizeConcentrationData(std::max(concentrationDataA.size(), i + 1));
        auto& a = concentrationDataA[i];
        auto& b = concentrationDataB[i];
        r.before(4).scanned("", error, a.first, b.first);
        r.since(4).scanned("", error, a.first, a.second, b.first, b.second);
    }
    for (std::size_t i = 0; i < counts.flowIndices; ++i) {
        resizeFlowIndexData(std::max(flowIndexDataA.size(), i + 1));
        r.scanned("", "Error reading monitor flow index data!\n", flowIndexDataA[i], flowIndexDataB[i]);
    }
}

} // namespace Ventrix
