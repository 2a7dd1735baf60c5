#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/Materials/TemperatureDependentProperty.h"

#include <array>
#include <memory>

namespace Ventrix {

/// An orthonormal frame whose first vector is the normal of a layered material.
struct MaterialFrame {
    Float3 normal, tangent1, tangent2;
};

/// Completes a unit normal to a frame.
MaterialFrame buildNormalFrame(const Float3& normal);

/// The thermal conductivity of a material, W/(m K). Temperatures are in °C; i, j and axis are 0, 1, 2 for x, y, z.
class ThermalConductivity {
public:
    enum class Type { Isotropic = 0, Anisotropic = 1 };
    static constexpr float ofAir = 0.0261f;

    virtual ~ThermalConductivity() = default;
    virtual std::unique_ptr<ThermalConductivity> clone() const = 0;
    virtual Type type() const = 0;

    /// The heading, the kind and that kind's lines. Reading replaces `conductivity` by one of the kind named.
    static void describeBlock(Record r, std::unique_ptr<ThermalConductivity>& conductivity);
    virtual void describe(Record r) = 0;
    virtual bool equals(const ThermalConductivity& other) const = 0;

    virtual void setValue(float value) = 0;
    virtual void setComponent(int i, int j, float value) = 0;
    virtual void setCurveIndex(int /*index*/) {}
    virtual void setContext(const AttributeContext* /*context*/) {}
    virtual void updateCurveInput() {}

    virtual float value() const = 0;
    virtual float valueAt(float temperature) const = 0;
    virtual float axisValue(int /*axis*/) const { return value(); }
    virtual float component(int i, int j, float temperature) const = 0;
    /// d^T K d for a unit direction d.
    virtual float conductivityAlong(float temperature, const Vector& /*direction*/) const
    {
        return valueAt(temperature);
    }
    /// The component in the grid's axes when the principal values lie along `frame`.
    virtual float componentInFrame(int i, int j, float temperature, const MaterialFrame& /*frame*/) const
    {
        return component(i, j, temperature);
    }
    float componentForNormal(int i, int j, float temperature, const Float3& normal) const;

    /// True when the tensor has off-diagonal terms in the grid's axes; a diagonal one is not.
    virtual bool isAnisotropic() const { return false; }
    virtual bool usesMaterialNormalField() const { return false; }
    virtual bool dependsOnTemperature() const { return false; }
};

/// One value for all directions, with an optional multiplier curve over temperature.
class IsotropicThermalConductivity final : public ThermalConductivity {
public:
    TemperatureDependentProperty property;

    explicit IsotropicThermalConductivity(float value = ofAir) : property(value) {}

    std::unique_ptr<ThermalConductivity> clone() const override;
    Type type() const override { return Type::Isotropic; }
    void describe(Record r) override;
    bool equals(const ThermalConductivity& other) const override;

    void setValue(float value) override { property.baseValue = value; }
    void setComponent(int i, int j, float value) override { property.baseValue = i == j ? value : 0; }
    void setCurveIndex(int index) override { property.curveIndex = index; }
    void setContext(const AttributeContext* context) override { property.context = context; }
    void updateCurveInput() override { property.updateCurveInput(); }

    float value() const override { return property.baseValue; }
    float valueAt(float temperature) const override { return property.valueAt(temperature); }
    float component(int i, int j, float temperature) const override { return i == j ? valueAt(temperature) : 0; }
    bool dependsOnTemperature() const override { return property.curvePoints() != nullptr; }
};

/// A constant tensor, in the grid's axes or, for layered solids, in a frame that follows a normal given per cell.
class AnisotropicThermalConductivity final : public ThermalConductivity {
public:
    /// The diagonal then holds the values along the normal and the two tangents.
    bool useMaterialNormalField = false;
    std::array<std::array<float, 3>, 3> components{{{ofAir, 0, 0}, {0, ofAir, 0}, {0, 0, ofAir}}};
    std::array<float, 3> orthotropicComponents{}; ///< what `axisValue` reports

    std::unique_ptr<ThermalConductivity> clone() const override;
    Type type() const override { return Type::Anisotropic; }
    void describe(Record r) override;
    bool equals(const ThermalConductivity& other) const override;

    void setValue(float value) override;
    void setComponent(int i, int j, float value) override { components.at(i).at(j) = value; }

    float value() const override;
    float valueAt(float) const override { return value(); }
    float axisValue(int axis) const override { return orthotropicComponents[axis]; }
    float component(int i, int j, float) const override { return components[i][j]; }
    float conductivityAlong(float temperature, const Vector& direction) const override;
    float componentInFrame(int i, int j, float temperature, const MaterialFrame& frame) const override;
    bool isAnisotropic() const override;
    bool usesMaterialNormalField() const override { return useMaterialNormalField; }
};

} // namespace Ventrix
