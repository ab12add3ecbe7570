/*
 * Holds the fixed table that ties each lens amount to the settings REFRACT changes along with it.
 */
#include "core/RefractLensGroup.h"

namespace dravo
{
const std::array<RefractLensGroup, numRefractLensGroups>& refractLensGroups()
{
    using P = ParamId;

    // Refraction keeps pointers to these entries while it runs, and their order decides which lens
    // a random draw picks.
    static const std::array<RefractLensGroup, numRefractLensGroups> groups { {
        { P::bloomAmt, { P::blur, P::swell, P::shimmer, P::focus, P::diffuse, P::motion } },
        { P::heatAmt, { P::heatColor } },
        { P::liftAmt, { P::liftBias, P::liftSpeed } },
        { P::irisAmt, { P::irisCut, P::irisTilt } },
        { P::flickerAmt, { P::flickerRate, P::flickerShape, P::flickerInvert } },
        { P::trailsAmt, { P::trailsTime, P::trailsFeedback } },
        { P::hazeAmt, { P::hazeSize, P::hazeDecay } },
    } };

    return groups;
}
} // namespace dravo
