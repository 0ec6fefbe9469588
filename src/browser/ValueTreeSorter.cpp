/*
 * Orders two trees by property text or type name; an invalid tree on either side compares as
 * equal, and descending order is the ascending result negated.
 */
#include "ValueTreeSorter.h"

int ValueTreeSorter::compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
{
    if (! a.isValid() || ! b.isValid())
        return 0;

    int r = 0;

    if (property.isEmpty())
        r = a.getType().toString().compareNatural (b.getType().toString(), false);
    else if (a.getNumProperties() == 0)
        return 0;
    else
        r = a.getProperty (property).toString().compareNatural (b.getProperty (property).toString(), false);

    return ascending ? r : -r;
}
