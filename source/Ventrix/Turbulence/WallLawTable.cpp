#include "Ventrix/Turbulence/WallLawTable.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

void WallLawTable::build()
{
    for (std::vector<double>* column : {&yPlus_, &reynolds_, &viscosityRatios_})
        column->assign(lastPoint + 1, 0.0);

    double previousU = 0;
    for (int i = 1; i <= lastPoint; ++i) {
        double y, u;
        if (law == Law::TwoLayer) {
            y = yPlusRange / lastPoint * i;
            u = std::min(y, std::log(logLawConstant * y) / kappa);
        } else {
            u = uPlusRange / lastPoint * i;
            const double c = kappa * u;
            y = u + (std::expm1(c) - c * (1 + c / 2 * (1 + c / 3 * (1 + c / 4)))) / logLawConstant;
        }
        yPlus_[i] = y;
        reynolds_[i] = u * y;
        viscosityRatios_[i] = std::max((y - yPlus_[i - 1]) / (u - previousU) - 1, 0.0);
        previousU = u;
    }
}

int WallLawTable::find(double reynolds) const
{
    return static_cast<int>(std::lower_bound(reynolds_.begin(), reynolds_.end() - 1, reynolds) - reynolds_.begin());
}

double WallLawTable::interpolatedYPlus(double reynolds) const
{
    const int upper = std::max(find(reynolds), 1), lower = upper - 1;
    const double share = std::min((reynolds - reynolds_[lower]) / (reynolds_[upper] - reynolds_[lower]), 1.0);
    return std::sqrt(std::lerp(yPlus_[lower] * yPlus_[lower], yPlus_[upper] * yPlus_[upper], share));
}

} // namespace Ventrix
