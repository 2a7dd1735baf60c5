#pragma once

#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

/// The moisture content: kg of water in a kg of moist air. What exceeds saturation is carried along as fog.
class Humidity final : public Variable {
public:
    const Variable* temperatureLink = nullptr;
    // Derived, never solved
    Variable relativeHumidityVariable{"Relative Humidity"}; ///< %; follows each solve
    Variable wetBulbVariable{"Wet Bulb Temperature"};       ///< °C; follows the reading of the fields only

    Humidity() : Variable(VariableNames::humidity) {}

    std::unique_ptr<Variable> newInstance() const override;
    /// The names of its three result fields.
    std::string getName() const override;
    Variable* findVariable(std::string_view wanted) override;

    void resize(int cellCount) override;
    void clearMemory() override;
    void setSolutionMatrix(SolutionMatrix* matrix) override;

    void solve() override;
    void addAttributeSource(VolumeRegion& region, BndrySource& source) override;
    void setFaceRegionBoundary(FaceRegion& region, BndrySource& source) override;

    void readFieldText(std::istream& in, int record) override;
    void readFieldBinary(std::istream& in, FieldFileLayout& layout, int record) override;
    void refreshAfterFieldRead(float density) override;

    /// The fog in a cell, kg/kg; 0 without a temperature.
    double condensableMoistureOfCell(int cell) const;

private:
    void resizeDerivedFields();
    void clearCellsWithoutAir();
    /// Fills a field with `property(moisture, temperature, density)` in the air, and with 0 elsewhere.
    template <class Property>
    void derive(Variable& field, Property property, float fallbackDensity) const;
};

} // namespace Ventrix
