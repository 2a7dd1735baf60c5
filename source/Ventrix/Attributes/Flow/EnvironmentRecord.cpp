#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Attributes/RecordLines.h"

namespace Ventrix {

namespace {

/// A line that says whether the number on the next one counts, and that line. `shown` stands in for a missing value.
void describeOptionalValue(Record r, std::string_view typeKey, std::string_view valueKey, std::optional<float>& value,
                           float shown)
{
    bool fixed = r.reading() || value.has_value();
    describeExactly(r.since(7), typeKey, "Error reading whether value has been set!\n",
                    WordFlag{fixed, "Fixed", "Not Set"});
    float number = value.value_or(shown);
    if (r.scanned(valueKey, "Error reading value!\n", number) && r.reading() && fixed)
        value = number;
}

/// The prescribed value as the solve last used it. Writing must neither disturb a curve nor wait for other processes.
float lastValue(const EnvironmentEntry& entry)
{
    float value = entry.currentValue(false);
    if (!entry.context)
        return value;
    if (const auto* curve = entry.context->find<CurveControl>(entry.transientCurve))
        value *= curve->valueWithoutMeasuring(0);
    if (const auto* control = entry.context->find<ValueControl>(entry.dllMultiplierIndex))
        value *= control->value();
    return value;
}

void describeOption(Record r, EnvironmentEntry& entry)
{
    std::string word(entry.optionName());
    r.scanned("Option=", "Error reading option!\n", word);
    if (!r.reading())
        return;
    using enum EnvironmentEntry::Option;
    for (const auto option : {Value, Flux, TotalFlux}) {
        entry.option = option;
        if (entry.optionName() == word)
            return;
    }
    r.require(false, "Error: Unknown environment type!\n");
}

void describeEntry(Record record, EnvironmentEntry& entry)
{
    if (record.reading()) {
        constexpr std::size_t indent = 4;
        const std::string line = CustomStreams::readLine(record.in());
        record.require(line.size() >= indent, "Error reading variable name!\n");
        entry.variableName = line.substr(indent);
    } else {
        record.heading(entry.variableName);
    }

    const Record r = record.indented(6);
    describeOption(r, entry);
    describeOptionalValue(r, r.version() < 10 ? "ValueType=" : "InitValueType=", "InitValue=", entry.initialValue, 0);
    describeOptionalValue(r.since(10), "ResultType=", "Result=", entry.result, r.writing() ? lastValue(entry) : 0);
    if (r.reading() && entry.result)
        entry.setResult(*entry.result);
    r.since(3).scanned("TransientMultiplier=", "Error reading transient multiplier curve number!\n", entry.transientCurve);
    r.since(8).scanned("DLLMultiplier=", "Error reading variable scaler multiplier curve number!\n",
                       entry.dllMultiplierIndex);
    describeExactly(r.since(6), "IsConcentration=", "Error reading Concentration type!\n", yesNo(entry.isConcentration));
}

void describeRadiation(Record r, ExternalHeatTransfer& transfer)
{
    r.scanned("Heat Radiation=", "Error reading heat radiation option!\n", onOff(transfer.heatRadiation));
    if (transfer.heatRadiation) {
        const Record inner = r.indented(8);
        inner.scanned("Radiant Temperature=", "Error reading environment radiant temperature!\n",
                      transfer.radiantTemperature);
        inner.scanned("Emissivity=", "Error reading environment emissivity!\n", transfer.emissivity);
        inner.since(4).scanned("RadTTransientMultiplier=",
                               "Error reading radiant temperature transient multiplier curve number!\n",
                               transfer.radiantTemperatureCurve);
    }
    r.scanned("Solar Radiation=", "Error reading solar radiation option!\n", onOff(transfer.solarRadiation));
}

void describeHeatTransfer(Record record, ExternalHeatTransfer& transfer)
{
    record.since(1).scanned("External Heat Transfer=", "Error reading external heat transfer option!\n", onOff(transfer.on));
    if (!transfer.on)
        return;
    const Record r = record.indented(6);
    describeExactly(r.since(9), "From Wall=", "Error reading heat transfer type!\n", yesNo(transfer.fromWall));
    r.scanned("Heat Transfer Coefficient=", "Error reading heat transfer coefficient!\n", transfer.coefficient);
    r.since(3).scanned("HTCTransientMultiplier=", "Error reading HTC transient multiplier curve number!\n",
                       transfer.coefficientCurve);
    // Some old files go straight on to the humidity.
    if (r.writing() || CustomStreams::peekLine(r.in()).find("Relative Humidity") == std::string::npos)
        describeRadiation(r, transfer);
}

} // namespace

void Environment::describeSettings(Record r)
{
    r.name(name, "Error reading environment name!\n");

    constexpr std::string_view materialError = "Error reading material number!\n";
    int materialNumber = r.writing() ? fluid().index : -1;
    r.scanned("Material", materialError, materialNumber);
    if (r.reading()) {
        material = find<Material>(materialNumber);
        r.require(material != nullptr, materialError);
        makeEntries();
    }
    r.heading(material->name);

    for (EnvironmentEntry& entry : entries)
        describeEntry(r, entry);
    describeHeatTransfer(r, externalHeatTransfer);
    r.between(2, 4).heading("Relative Humidity");
    r.between(2, 4).scanned("Value=", "Error reading relative humidity!\n", 0.0f);
}

} // namespace Ventrix
