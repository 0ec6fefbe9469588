/*
 * Turns a (family, type) choice into filter objects through one table of maker functions, and
 * supplies the menus that offer those choices. Menus, table rows and table columns share one
 * 1-based numbering, so they have to be edited together. Creation goes through makerFor, whose
 * null result for an unknown or unfilled slot becomes an empty pair for the caller. Installing a
 * choice fills the staging design first and copies its values to the processing design last.
 */
#include "Catalogue.h"

#include "Dsp.h"

#include <cstring>

namespace Dsp
{
    namespace
    {
        using Maker = Catalogue::DesignPair (*) (int transitionSamples);

        // One instantiation per design class gives plain functions of a single signature, which is
        // what lets unrelated classes share the table. Only the smoothed processing design takes
        // the transition length.
        template <class D>
        Catalogue::DesignPair makePair (int transitionSamples)
        {
            return { std::make_unique<FilterDesign<D, 1, DirectFormII>>(),
                     std::make_unique<SmoothedFilterDesign<D, 2, DirectFormI>> (transitionSamples) };
        }

        // Columns per family, set by the RBJ row, the only one that fills them all.
        constexpr int numTypes = 9;

        /** The design table, by family and type id (1-based; a null entry builds nothing). */
        const Maker table[Catalogue::numFamilies][numTypes] = {
            { makePair<RBJ::Design::LowPass>, makePair<RBJ::Design::HighPass>, makePair<RBJ::Design::BandPass1>,
              makePair<RBJ::Design::BandPass2>, makePair<RBJ::Design::BandStop>, makePair<RBJ::Design::LowShelf>,
              makePair<RBJ::Design::HighShelf>, makePair<RBJ::Design::BandShelf>, makePair<RBJ::Design::AllPass> },
            { makePair<Butterworth::Design::LowPass<50>>, makePair<Butterworth::Design::HighPass<50>>, nullptr,
              makePair<Butterworth::Design::BandPass<50>>, makePair<Butterworth::Design::BandStop<50>>,
              makePair<Butterworth::Design::LowShelf<50>>, makePair<Butterworth::Design::HighShelf<50>>,
              makePair<Butterworth::Design::BandShelf<50>>, nullptr },
            { makePair<ChebyshevI::Design::LowPass<50>>, makePair<ChebyshevI::Design::HighPass<50>>, nullptr,
              makePair<ChebyshevI::Design::BandPass<50>>, makePair<ChebyshevI::Design::BandStop<50>>,
              makePair<ChebyshevI::Design::LowShelf<50>>, makePair<ChebyshevI::Design::HighShelf<50>>,
              makePair<ChebyshevI::Design::BandShelf<50>>, nullptr },
            { makePair<ChebyshevII::Design::LowPass<50>>, makePair<ChebyshevII::Design::HighPass<50>>, nullptr,
              makePair<ChebyshevII::Design::BandPass<50>>, makePair<ChebyshevII::Design::BandStop<50>>,
              makePair<ChebyshevII::Design::LowShelf<50>>, makePair<ChebyshevII::Design::HighShelf<50>>,
              makePair<ChebyshevII::Design::BandShelf<50>>, nullptr },
            { makePair<Elliptic::Design::LowPass<50>>, makePair<Elliptic::Design::HighPass<50>>, nullptr,
              makePair<Elliptic::Design::BandPass<50>>, makePair<Elliptic::Design::BandStop<50>>,
              nullptr, nullptr, nullptr, nullptr },
            { makePair<Bessel::Design::LowPass<25>>, makePair<Bessel::Design::HighPass<25>>, nullptr,
              makePair<Bessel::Design::BandPass<25>>, makePair<Bessel::Design::BandStop<25>>,
              makePair<Bessel::Design::LowShelf<25>>, nullptr, nullptr, nullptr },
            { makePair<Legendre::Design::LowPass<25>>, makePair<Legendre::Design::HighPass<25>>, nullptr,
              makePair<Legendre::Design::BandPass<25>>, makePair<Legendre::Design::BandStop<25>>,
              nullptr, nullptr, nullptr, nullptr },
            { makePair<Custom::Design::TwoPole>, makePair<Custom::Design::OnePole>,
              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr },
        };

        Maker makerFor (int familyId, int typeId) noexcept
        {
            if (familyId < 1 || familyId > Catalogue::numFamilies || typeId < 1 || typeId > numTypes)
                return nullptr;

            return table[familyId - 1][typeId - 1];
        }
    } // namespace

    const std::vector<Catalogue::MenuItem>& Catalogue::getFamilyMenu()
    {
        // Built on the first call and kept, so the returned reference stays valid between calls.
        static const std::vector<MenuItem> families { { 1, "RBJ Biquad" }, { 2, "Butterworth" }, { 3, "Chebyshev I" },
                                                      { 4, "Chebyshev II" }, { 5, "Elliptic" }, { 6, "Bessel" },
                                                      { 7, "Legendre" }, { 8, "Custom" } };
        return families;
    }

    const char* Catalogue::getFamilyName (int familyId) noexcept
    {
        for (const auto& item : getFamilyMenu())
            if (item.id == familyId)
                return item.text;

        return "";
    }

    // Ids are table columns, not positions in the list: most families have no type 3, so "Band
    // Pass" comes third but carries id 4. Select by id, never by index.
    std::vector<Catalogue::MenuItem> Catalogue::getTypeMenu (int familyId)
    {
        switch (familyId)
        {
            case 1:
                return { { 1, "Low Pass" }, { 2, "High Pass" }, { 3, "Band Pass 1" }, { 4, "Band Pass 2" }, { 5, "Band Stop" },
                         { 6, "Low Shelf" }, { 7, "High Shelf" }, { 8, "Band Shelf" }, { 9, "All Pass" } };
            case 2: case 3: case 4:
                return { { 1, "Low Pass" }, { 2, "High Pass" }, { 4, "Band Pass" }, { 5, "Band Stop" },
                         { 6, "Low Shelf" }, { 7, "High Shelf" }, { 8, "Band Shelf" } };
            case 5: case 6: case 7:
                return { { 1, "Low Pass" }, { 2, "High Pass" }, { 4, "Band Pass" }, { 5, "Band Stop" } };
            case 8:
                return { { 1, "Two-Pole" }, { 2, "One-Pole" } };
            default:
                return {};
        }
    }

    bool Catalogue::hasDesign (int familyId, int typeId) noexcept
    {
        return makerFor (familyId, typeId) != nullptr;
    }

    Catalogue::DesignPair Catalogue::createDesignPair (int familyId, int typeId, int transitionSamples)
    {
        if (auto maker = makerFor (familyId, typeId))
            return maker (transitionSamples);

        return {};
    }

    Catalogue::DesignPair Catalogue::createInstalled (int familyId, int typeId, const Filter* current, double sampleRate,
                                                      const std::function<void (Filter&)>& adjust, int transitionSamples)
    {
        auto pair = createDesignPair (familyId, typeId, transitionSamples);

        if (! pair)
            return {};

        // The order here decides which value wins: the copied values come first, the sample rate
        // replaces the copied one, and adjust can override both.
        pair.staging->copyParamsFrom (current);

        if (sampleRate > 0.0)
            pair.staging->setParam (idSampleRate, sampleRate);

        // An empty std::function tests false; calling it would throw.
        if (adjust)
            adjust (*pair.staging);

        // Copied only after adjust has run, so both designs hold the same final values. A change
        // made to staging below this line would not reach the processing design.
        pair.processing->setParams (pair.staging->getParams());
        return pair;
    }

    // Names live in the design objects, so the search builds each pair in turn and drops it if the
    // name differs. A name that matches nothing costs 45 constructed pairs, so keep this out of
    // frequent calls. The first match in family, then type, order wins.
    std::pair<int, int> Catalogue::findDesign (const char* name)
    {
        // strcmp must not be given a null pointer. {0, 0} is no valid choice, as ids start at 1,
        // and makerFor rejects it.
        if (name == nullptr)
            return { 0, 0 };

        for (int family = 1; family <= numFamilies; ++family)
            for (int type = 1; type <= numTypes; ++type)
                if (auto pair = createDesignPair (family, type); pair && std::strcmp (pair.staging->getName(), name) == 0)
                    return { family, type };

        return { 0, 0 };
    }
} // namespace Dsp
