/*
 * Holds the two members of the settings record that need more than the header: one slice's
 * stutter, and the comparison that decides on a rebuild.
 */
#include "loop/ArrangeSettings.h"

#include "loop/SliceTexts.h"

namespace dravo
{
StutterSettings ArrangeSettings::sliceStutter (int slice) const
{
    return sliceStutterSettings (knobs(), lists, slice);
}

// A field added to the record must be compared here too, or a change to it leaves the old
// arrangement playing.
bool ArrangeSettings::operator== (const ArrangeSettings& o) const
{
    // Exact comparisons throughout: any change at all means a rebuild.
    return sliceCode == o.sliceCode && direction == o.direction && seed == o.seed
        && marks == o.marks && order == o.order && pitch == o.pitch && level == o.level
        && handCuts == o.handCuts
        && cropStart == o.cropStart && cropEnd == o.cropEnd
        && flagStart == o.flagStart && flagEnd == o.flagEnd
        && stutterLoop == o.stutterLoop && stutterPos == o.stutterPos && stutterRamp == o.stutterRamp
        && stutterPost == o.stutterPost
        && bandsMode == o.bandsMode && bandCount == o.bandCount && bandsSeed == o.bandsSeed
        && bandLevels == o.bandLevels && bandShifts == o.bandShifts
        && lists == o.lists;
}
} // namespace dravo
