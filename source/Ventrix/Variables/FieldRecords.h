#pragma once

namespace Ventrix {

/// Values of `Variable::loadedRecord` and of step arguments; a number from 0 up is a time step.
inline constexpr int steadyStep = -1;
inline constexpr int noRecord = -2;
inline constexpr int readFailed = -3;

/// How a compressed field chooses its 256 levels.
enum class Quantisation {
    Linear = 0,   ///< evenly spaced
    Equalised = 1 ///< each holds about the same number of cells
};

/// What the records of one binary field file have in common. One object serves one pass over one file.
struct FieldFileLayout {
    int version = 0;           ///< from 2 on, an uncompressed record begins with a precision word
    bool uncompressed = false; ///< a record without a magic was met, so later ones are not searched for one
};

} // namespace Ventrix
