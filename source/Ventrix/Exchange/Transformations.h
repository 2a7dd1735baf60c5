#pragma once

#include "Foundation/Factories/Factory.h"
#include "Ventrix/Exchange/Model/ExchangeRecord.h"

// What a number from a library may pass through on its way to a value control.
namespace SolverExchange::Transformations {

class AbstractTransformation {
public:
    virtual ~AbstractTransformation() = default;
    virtual float apply(float x) const = 0;
    virtual void describe(ExchangeRecord& r) = 0;
    bool operator==(const AbstractTransformation&) const = default;
};

struct IdentityTransformation final : AbstractTransformation, Described<IdentityTransformation> {
    static std::string getID() { return "IdentityTransformation"; }
    float apply(float x) const override { return x; }
    void describe(ExchangeRecord& r) override;
    bool operator==(const IdentityTransformation&) const = default;
};

struct SimpleScalingTransformation final : AbstractTransformation, Described<SimpleScalingTransformation> {
    float offset = 0;
    float scaling = 1;

    static std::string getID() { return "SimpleScalingTransformation"; }
    float apply(float x) const override { return scaling * x + offset; }
    void describe(ExchangeRecord& r) override;
    bool operator==(const SimpleScalingTransformation&) const = default;
};

struct PowerLawTransformation final : AbstractTransformation, Described<PowerLawTransformation> {
    float offset = 0;
    float scaling = 1;
    float power = 1;

    static std::string getID() { return "PowerLawTransformation"; }
    float apply(float x) const override;
    void describe(ExchangeRecord& r) override;
    bool operator==(const PowerLawTransformation&) const = default;
};

/// Linear between the points. Outside them it gives the first y below the first x, and else the last y: a curve whose x
/// fall so has its ends the wrong way round, and models may rely on that.
struct CurveTransformation final : AbstractTransformation, Described<CurveTransformation> {
    struct Point {
        float x = 0;
        float y = 0;
        bool operator==(const Point&) const = default;
    };
    std::vector<Point> points;

    static std::string getID() { return "CurveTransformation"; }
    float apply(float x) const override;
    void describe(ExchangeRecord& r) override;
    bool operator==(const CurveTransformation&) const = default;
};

using Family = Factories::Family<AbstractTransformation, IdentityTransformation, SimpleScalingTransformation,
                                 PowerLawTransformation, CurveTransformation>;

} // namespace SolverExchange::Transformations
