#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace ControlSystems {

/// A velocity-form PI law with a dead band, a limit override and smoothing. Its output is a fraction from 0 to 1.
template <class Real, class Sensors>
struct GenericController {
    /// What one update is told about the plant.
    struct Reading {
        Real processValue = 0;
        Real gain = 0;       ///< change of the process value per unit of output
        bool newStep = true; ///< false: redo the current step from the values it started with
        std::optional<Real> limitValue;
        std::optional<Real> stepFactor; ///< share of the error that is integrated; a tenth without it
    };

    void update(const Reading& reading)
    {
        if (resetPending) {
            previousOutput = currentOutput = resetOutput;
            measure(reading);
            resetPending = false;
        }
        if (manualUpdate) {
            currentError = reading.processValue - setPoint;
            return;
        }
        const Real trend = clampToUnit(2 * currentOutput - previousOutput);
        if (reading.newStep)
            startStep();
        measure(reading);
        currentOutput = smoothingFactor * trend + (1 - smoothingFactor) * clampToUnit(rawOutput(reading));
    }

    void startStep()
    {
        previousError = currentError;
        previousGain = currentGain;
        previousOutput = currentOutput;
    }

    Sensors controlSensors; ///< give the process value
    Sensors limitSensors;   ///< compared with `limitValue`
    Real gainScalingFactor = 1;
    Real smoothingFactor = 0; ///< weight of the output's own trend
    Real setPoint = 0;
    Real deadBand = 0; ///< half-width of the band in which the integral action rests
    Real limitValue = 0;
    bool hasLimitSensors = false;
    bool reverseActing = false;
    bool limitIsReverseActing = false;
    bool limitIsLowerValue = true; ///< the limit acts below `limitValue`, not above it
    bool manualUpdate = false;     ///< the output is set from outside
    bool manualGainUpdate = false; ///< the gain is set from outside

    Real previousError = 0;
    Real currentError = 0;
    Real previousGain = 0;
    Real currentGain = 0;
    Real previousOutput = 0;
    Real currentOutput = 0;
    Real resetOutput = 0;
    bool resetPending = false; ///< the next update restarts from `resetOutput`

private:
    static Real clampToUnit(Real value) { return std::clamp(value, Real(0), Real(1)); }

    void measure(const Reading& reading)
    {
        currentError = reading.processValue - setPoint;
        if (!manualGainUpdate)
            currentGain = reading.gain;
    }

    /// The error outside the dead band, or the breach of the limit where that opposes or exceeds it.
    Real integratedError(std::optional<Real> limitReading) const
    {
        Real error = 0;
        if (std::abs(currentError) > deadBand)
            error = currentError > 0 ? currentError - deadBand : currentError + deadBand;
        if (!hasLimitSensors || !limitReading)
            return error;
        if (!(limitIsLowerValue ? *limitReading < limitValue : *limitReading > limitValue))
            return error;
        const Real breach = (*limitReading - limitValue) * (reverseActing == limitIsReverseActing ? 1 : -1);
        const bool opposed = (breach > 0 && error < 0) || (breach < 0 && error > 0);
        return opposed || std::abs(breach) > std::abs(error) ? breach : error;
    }

    /// o = (G / K) (E - E_prev + f e) + (K_prev / K) O_prev
    Real rawOutput(const Reading& reading) const
    {
        if (!(std::abs(currentGain) > 0))
            return previousOutput;
        const Real error = integratedError(reading.limitValue);
        const Real increment = reading.stepFactor ? *reading.stepFactor * error : error / 10;
        const Real sensitivity = (reverseActing ? -1 : 1) / currentGain * gainScalingFactor;
        const Real gainRatio = previousGain > 0 ? previousGain / currentGain : 1;
        return sensitivity * ((currentError - previousError) + increment) + gainRatio * previousOutput;
    }
};

} // namespace ControlSystems
