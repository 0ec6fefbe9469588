#pragma once

#include "Filter.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Dsp
{
    //==============================================================================
    /**
        The filter designs an editor can choose: a family menu, a type menu per family (one
        numbering of types across families), the table that maps a (family, type) choice to a
        design class, and the pair of designs built for a choice: a one-channel direct form II
        staging design and the two-channel direct form I smoothed design that runs.

        Families: 1 "RBJ Biquad", 2 "Butterworth", 3 "Chebyshev I", 4 "Chebyshev II",
        5 "Elliptic", 6 "Bessel", 7 "Legendre", 8 "Custom". Types: 1 "Low Pass", 2 "High Pass",
        3 "Band Pass 1", 4 "Band Pass 2" (or "Band Pass"), 5 "Band Stop", 6 "Low Shelf",
        7 "High Shelf", 8 "Band Shelf", 9 "All Pass"; for "Custom" 1 "Two-Pole", 2 "One-Pole".

        Building allocates: call it off the audio thread and hand the result over.
    */
    class Catalogue
    {
    public:
        struct MenuItem
        {
            int id;
            const char* text;
        };

        struct DesignPair
        {
            std::unique_ptr<Filter> staging, processing;
            explicit operator bool() const noexcept     { return processing != nullptr; }
        };

        static constexpr int numFamilies = 8;
        static constexpr int defaultTransitionSamples = 1024;

        /** The family menu, ids 1..8 in order. */
        static const std::vector<MenuItem>& getFamilyMenu();

        /** The type menu of a family; empty for a family id outside 1..8. */
        static std::vector<MenuItem> getTypeMenu (int familyId);

        /** The text of a family id, or "" for none. */
        static const char* getFamilyName (int familyId) noexcept;

        /** Whether the design table has a design for the pair (the Bessel low shelf, type 6,
            is in the table but not in the Bessel menu). */
        static bool hasDesign (int familyId, int typeId) noexcept;

        /** Both designs for a choice, in their constructed state (no values given); empty when
            the table has none. */
        static DesignPair createDesignPair (int familyId, int typeId, int transitionSamples = defaultTransitionSamples);

        /** The installation of a choice, carrying `current` across: the staging design takes
            over `current`'s values by id (Filter::copyParamsFrom), gets `sampleRate` when it is
            above 0 and is handed to `adjust` (an owner's own values), then the processing design
            takes an exact copy of its values, applied without a glide. Both designs are returned
            (the staging one serves as a message-thread twin of the running one); empty when the
            table has no design for the pair. */
        static DesignPair createInstalled (int familyId, int typeId, const Filter* current, double sampleRate,
                                           const std::function<void (Filter& staging)>& adjust = {},
                                           int transitionSamples = defaultTransitionSamples);

        /** The (family, type) of the catalogue design with this name (Filter::getName), or {0, 0}. */
        static std::pair<int, int> findDesign (const char* name);
    };
} // namespace Dsp
