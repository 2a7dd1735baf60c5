#pragma once

#include "Gateway/IButton/OneWire.h"

#include <map>
#include <string>
#include <vector>

namespace IButton {

/// Downloads the mission logs of every DS1921 and DS1923 logger on the 1-Wire adapters and keeps, by serial text, their
/// curve texts ("%f,%f" pairs of hours since 1970 and value, then " <m,C>" or " <m,%>"), dates and sample rates. One
/// reader serves one read.
class IButtonReader {
public:
    explicit IButtonReader(OneWireBus& bus = oneWireBus()) : bus_(bus) {}
    virtual ~IButtonReader() = default;

    /// True when at least one logger was downloaded; the messages of the read are in `getErrorText` either way.
    bool readIButtonLoggers();

    std::vector<std::string> getSerials() const { return serials_; }
    std::string getErrorText() const { return errorText_; }
    std::string getTemperatureCurve(const std::string& serial) const { return lookup(temperatureCurves_, serial); }
    std::string getHumidityCurve(const std::string& serial) const { return lookup(humidityCurves_, serial); }
    bool hasTemperatureCurve(const std::string& serial) const { return temperatureCurves_.contains(serial); }
    bool hasHumidityCurve(const std::string& serial) const { return humidityCurves_.contains(serial); }
    std::string getStartDate(const std::string& serial) const { return lookup(startDates_, serial); }
    std::string getEndDate(const std::string& serial) const { return lookup(endDates_, serial); }
    std::string getStartDateTime(const std::string& serial) const { return lookup(startDateTimes_, serial); }
    int getSampleRate(const std::string& serial) const;

    /// The pairs and the suffix of a curve text; `seconds` since 1970.
    static std::string curveText(std::int64_t start, std::int64_t interval, const std::vector<double>& values,
                                 const char* suffix);

private:
    static std::string lookup(const std::map<std::string, std::string>& map, const std::string& serial);
    void readThermochron(int port, const RomId& rom);
    void readHygrochron(int port, const RomId& rom);

    OneWireBus& bus_;
    std::vector<std::string> serials_;
    std::map<std::string, std::string> temperatureCurves_;
    std::map<std::string, std::string> humidityCurves_;
    std::map<std::string, std::string> startDates_;
    std::map<std::string, std::string> endDates_;
    std::map<std::string, std::string> startDateTimes_;
    std::map<std::string, int> sampleRates_;
    std::string errorText_;
};

} // namespace IButton
