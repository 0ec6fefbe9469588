/*
 * Checks the filter catalogue against two hand-written tables: one gives the name and ordered
 * parameter ids for a family and type number, the other gives the label, range, default and
 * mapping for a parameter id. The first test builds designs from the rows of the first table and
 * looks their parameters up in the second. The second test pins the menus' ids, order and texts.
 * The third installs a new design over a current one and checks that values travel by id, not by
 * position, and end up inside the new design's ranges.
 */
#include "support/FilterMeasures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
    using namespace Dsp;

    // One row of the design table. The pair (family, type) is the key the catalogue takes, and
    // both numbers count from 1.
    struct Expected
    {
        int family, type;
        const char* name;
        // Order matters: entry i is the id expected at parameter position i. The rows start with
        // id 0, the sample rate, so position 0 holds the rate whatever the design.
        std::vector<int> ids;
    };

    /** The design table, as the editors' menus promise it: class name and index -> id layout. */
    const std::vector<Expected>& designTable()
    {
        // Type numbers keep one meaning across families 2 to 7, which leaves gaps: 3 is unused
        // there because a single band pass sits at 4, while RBJ has two band passes at 3 and 4.
        static const std::vector<Expected> table {
            { 1, 1, "RBJ Low Pass", { 0, 1, 2 } },           { 1, 2, "RBJ High Pass", { 0, 1, 2 } },
            { 1, 3, "RBJ Band Pass 1", { 0, 1, 3 } },        { 1, 4, "RBJ Band Pass 2", { 0, 1, 3 } },
            { 1, 5, "RBJ Band Stop", { 0, 1, 3 } },          { 1, 6, "RBJ Low Shelf", { 0, 1, 5, 6 } },
            { 1, 7, "RBJ High Shelf", { 0, 1, 5, 6 } },      { 1, 8, "RBJ Band Shelf", { 0, 1, 5, 3 } },
            { 1, 9, "RBJ All Pass", { 0, 1, 2 } },

            { 2, 1, "Butterworth Low Pass", { 0, 7, 1 } },   { 2, 2, "Butterworth High Pass", { 0, 7, 1 } },
            { 2, 4, "Butterworth Band Pass", { 0, 7, 1, 4 } }, { 2, 5, "Butterworth Band Stop", { 0, 7, 1, 4 } },
            { 2, 6, "Butterworth Low Shelf", { 0, 7, 1, 5 } }, { 2, 7, "Butterworth High Shelf", { 0, 7, 1, 5 } },
            { 2, 8, "Butterworth Band Shelf", { 0, 7, 1, 4, 5 } },

            { 3, 1, "Chebyshev I Low Pass", { 0, 7, 1, 8 } }, { 3, 2, "Chebyshev I High Pass", { 0, 7, 1, 8 } },
            { 3, 4, "Chebyshev I Band Pass", { 0, 7, 1, 4, 8 } }, { 3, 5, "Chebyshev I Band Stop", { 0, 7, 1, 4, 8 } },
            { 3, 6, "Chebyshev I Low Shelf", { 0, 7, 1, 5, 8 } }, { 3, 7, "Chebyshev I High Shelf", { 0, 7, 1, 5, 8 } },
            { 3, 8, "Chebyshev I Band Shelf", { 0, 7, 1, 4, 5, 8 } },

            { 4, 1, "Chebyshev II Low Pass", { 0, 7, 1, 9 } }, { 4, 2, "Chebyshev II High Pass", { 0, 7, 1, 9 } },
            { 4, 4, "Chebyshev II Band Pass", { 0, 7, 1, 4, 9 } }, { 4, 5, "Chebyshev II Band Stop", { 0, 7, 1, 4, 9 } },
            { 4, 6, "Chebyshev II Low Shelf", { 0, 7, 1, 5, 9 } }, { 4, 7, "Chebyshev II High Shelf", { 0, 7, 1, 5, 9 } },
            { 4, 8, "Chebyshev II Band Shelf", { 0, 7, 1, 4, 5, 9 } },

            { 5, 1, "Elliptic Low Pass", { 0, 7, 1, 8, 10 } }, { 5, 2, "Elliptic High Pass", { 0, 7, 1, 8, 10 } },
            { 5, 4, "Elliptic Band Pass", { 0, 7, 1, 4, 8, 10 } }, { 5, 5, "Elliptic Band Stop", { 0, 7, 1, 4, 8, 10 } },

            { 6, 1, "Bessel Low Pass", { 0, 7, 1 } },        { 6, 2, "Bessel High Pass", { 0, 7, 1 } },
            { 6, 4, "Bessel Band Pass", { 0, 7, 1, 4 } },    { 6, 5, "Bessel Band Stop", { 0, 7, 1, 4 } },
            { 6, 6, "Bessel Low Shelf", { 0, 7, 1, 5 } },

            { 7, 1, "Legendre Low Pass", { 0, 7, 1 } },      { 7, 2, "Legendre High Pass", { 0, 7, 1 } },
            { 7, 4, "Legendre Band Pass", { 0, 7, 1, 4 } },  { 7, 5, "Legendre Band Stop", { 0, 7, 1, 4 } },

            { 8, 1, "Custom Two-Pole", { 0, 5, 11, 12, 13, 14 } }, { 8, 2, "Custom One-Pole", { 0, 5, 15, 16 } },
        };

        return table;
    }

    // What a parameter id stands for, shared by the designs that use it. The two exceptions, the
    // centre frequency name and the lower order limit, are handled in the test and not here.
    struct Kind
    {
        // Labels are not unique: ids 3 and 4 both show "BW", and 11 and 13 both show "Pd". Only
        // the id tells such parameters apart.
        const char* label;
        const char* name;
        // For pow2 kinds the range is in exponents but the default is a native value: Q runs from
        // -4 to 4, which is 1/16 to 16, and its default of 1.0 is the native 2^0, not the exponent
        // 1.
        double min, max, defaultValue;
        ParamInfo::Mapping mapping;
    };

    /** Each parameter kind: label, name, control range, native default and law. */
    const std::map<int, Kind>& kinds()
    {
        using M = ParamInfo::Mapping;
        static const std::map<int, Kind> k {
            { 0, { "Fs", "Sample Rate", 11025.0, 192000.0, 44100.0, M::real } },
            { 1, { "Fc", "Cutoff Frequency", 10.0, 22040.0, 2000.0, M::log } },
            { 2, { "Q", "Resonance", -4.0, 4.0, 1.0, M::pow2 } },
            { 3, { "BW", "Bandwidth (Octaves)", -4.0, 4.0, 1.0, M::pow2 } },
            { 4, { "BW", "Bandwidth (Hz)", 10.0, 22040.0, 1720.0, M::log } },
            { 5, { "Gain", "Gain", -24.0, 24.0, -6.0, M::real } },
            { 6, { "Slope", "Slope", -2.0, 2.0, 1.0, M::pow2 } },
            { 7, { "Order", "Order", 1.0, 50.0, 2.0, M::integer } },
            { 8, { "Ripple", "Ripple dB", 0.001, 12.0, 0.01, M::real } },
            { 9, { "Stop", "Stopband dB", 3.0, 60.0, 48.0, M::real } },
            { 10, { "W", "Transition Width", -16.0, 4.0, 0.0, M::real } },
            { 11, { "Pd", "Pole Distance", 0.0, 1.0, 0.5, M::real } },
            { 12, { "Pa", "Pole Angle", 0.0, FilterMeasures::pi, FilterMeasures::pi / 2, M::real } },
            { 13, { "Pd", "Zero Distance", 0.0, 1.0, 0.5, M::real } },
            { 14, { "Pa", "Zero Angle", 0.0, FilterMeasures::pi, FilterMeasures::pi / 2, M::real } },
            { 15, { "A1", "Pole Real", -1.0, 1.0, 0.25, M::real } },
            { 16, { "B1", "Zero Real", -1.0, 1.0, -0.25, M::real } },
        };
        return k;
    }

    bool isBandDesign (const std::string& name)
    {
        // Matches band pass, band stop and band shelf names alike, the designs whose id 1 is shown
        // as a centre frequency instead of a cutoff.
        return name.find ("Band") != std::string::npos;
    }
} // namespace

//==============================================================================
TEST (DspCatalogue, EveryDesignHasItsLayoutLabelsRangesAndDefaults)
{
    // The loop below only visits rows of this table, so a catalogue entry without a row would go
    // unnoticed but for this count.
    EXPECT_EQ (FilterMeasures::everyCatalogueEntry().size(), designTable().size());

    for (const auto& e : designTable())
    {
        SCOPED_TRACE (e.name);
        auto pair = Catalogue::createDesignPair (e.family, e.type);
        ASSERT_TRUE (pair);

        // Both halves are held to the same row because their parameter sets are exchanged by
        // position, as when the staging design takes the processing design's getParams().
        for (Filter* f : { pair.staging.get(), pair.processing.get() })
        {
            EXPECT_STREQ (f->getName(), e.name);
            // Fatal on a mismatch, since the loop below indexes e.ids by parameter position.
            ASSERT_EQ (f->getNumParams(), (int) e.ids.size());

            for (int i = 0; i < f->getNumParams(); ++i)
            {
                const auto& info = f->getParamInfo (i);
                const auto& kind = kinds().at (e.ids[(size_t) i]);
                // These two families stop at order 25, where the shared order kind allows 50.
                const bool besselOrLegendre = e.family == 6 || e.family == 7;
                const bool centre = info.getId() == idFrequency && isBandDesign (e.name);

                EXPECT_EQ ((int) info.getId(), e.ids[(size_t) i]) << i;
                // The inverse of the layout: in a Butterworth low pass, { 0, 7, 1 }, id 1 is found
                // at position 2 and id 7 at position 1.
                EXPECT_EQ (f->findParamId (e.ids[(size_t) i]), i);
                EXPECT_STREQ (info.getLabel(), kind.label);
                EXPECT_STREQ (info.getName(), centre ? "Center Frequency" : kind.name);
                EXPECT_DOUBLE_EQ (info.getMin(), kind.min);
                EXPECT_DOUBLE_EQ (info.getMax(), info.getId() == idOrder && besselOrLegendre ? 25.0 : kind.max);
                EXPECT_DOUBLE_EQ (info.getDefaultValue(), kind.defaultValue);
                EXPECT_EQ (info.getMapping(), kind.mapping);
                // The plain int is a position here, whereas a named id such as idOrder is looked
                // up by id. For a Butterworth low pass, position 1 is the order but id 1 is the
                // frequency.
                EXPECT_DOUBLE_EQ (f->getParam (i), kind.defaultValue) << "constructed at its defaults";
            }
        }

        EXPECT_EQ (pair.staging->getNumChannels(), 1);
        EXPECT_EQ (pair.processing->getNumChannels(), 2);
    }

    // Ids outside the table, and the pairs the table leaves empty, build nothing.
    for (auto [family, type] : { std::pair { 0, 1 }, { 1, 0 }, { 1, 10 }, { 9, 1 }, { 2, 3 }, { 2, 9 }, { 5, 6 },
                                  { 6, 7 }, { 7, 6 }, { 8, 3 } })
    {
        // The three entry points must agree: an empty pair tests false instead of holding a
        // half-built design. The null current design and the 48 kHz rate are both acceptable, so
        // only the ids can cause the refusal.
        EXPECT_FALSE (Catalogue::hasDesign (family, type)) << family << " " << type;
        EXPECT_FALSE (Catalogue::createDesignPair (family, type));
        EXPECT_FALSE (Catalogue::createInstalled (family, type, nullptr, 48000.0));
    }
}

TEST (DspCatalogue, MenusListFamiliesAndEachFamilysTypes)
{
    const auto& families = Catalogue::getFamilyMenu();
    const char* names[] = { "RBJ Biquad", "Butterworth", "Chebyshev I", "Chebyshev II", "Elliptic", "Bessel", "Legendre", "Custom" };
    // Fatal, because names has eight elements and is indexed by the menu's size.
    ASSERT_EQ (families.size(), 8u);

    for (size_t i = 0; i < families.size(); ++i)
    {
        // Menu ids count from 1, so 0 is free to mean no family.
        EXPECT_EQ (families[i].id, (int) i + 1);
        EXPECT_STREQ (families[i].text, names[i]);
    }

    // Collects ids in menu order, so the comparisons below check the order as well as the
    // contents.
    auto ids = [] (int family)
    {
        std::vector<int> v;

        for (auto& item : Catalogue::getTypeMenu (family))
            v.push_back (item.id);

        return v;
    };

    EXPECT_EQ (ids (1), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));

    for (int family : { 2, 3, 4 })
    {
        // Ids are not renumbered to close the gap at 3: the third entry has id 4, so a menu
        // position cannot serve as a type.
        EXPECT_EQ (ids (family), (std::vector<int> { 1, 2, 4, 5, 6, 7, 8 }));
    }

    for (int family : { 5, 6, 7 })
    {
        EXPECT_EQ (ids (family), (std::vector<int> { 1, 2, 4, 5 }));
    }

    EXPECT_EQ (ids (8), (std::vector<int> { 1, 2 }));
    EXPECT_TRUE (ids (0).empty());
    EXPECT_STREQ (Catalogue::getTypeMenu (1)[2].text, "Band Pass 1");
    // Index 2 is a list position; this entry's type id is 4.
    EXPECT_STREQ (Catalogue::getTypeMenu (2)[2].text, "Band Pass");
    EXPECT_STREQ (Catalogue::getTypeMenu (8)[0].text, "Two-Pole");
    EXPECT_STREQ (Catalogue::getTypeMenu (8)[1].text, "One-Pole");

    // Every menu entry has a design; the Bessel low shelf is in the table but not in the menu.
    for (auto& family : families)
        for (auto& type : Catalogue::getTypeMenu (family.id))
        {
            EXPECT_TRUE (Catalogue::hasDesign (family.id, type.id)) << family.text << " " << type.text;
        }

    EXPECT_TRUE (Catalogue::hasDesign (6, 6));
}

// Installing a choice: defaults first, then the values of the same ids, clamped; the running
// design takes the staging design's values exactly, sample rate included, without a glide.
TEST (DspCatalogue, InstallationCarriesTheValuesOfTheSameIdsAcross)
{
    auto current = Catalogue::createInstalled (1, 4, nullptr, 0.0).processing;   // RBJ band pass 2, at its defaults
    current->setParam (idFrequency, 750.0);
    // A Butterworth low pass has no octave bandwidth, so this value has nowhere to go and must
    // simply be dropped.
    current->setParam (idBandwidth, 2.5);

    // RBJ band pass -> Butterworth low-pass: the frequency stays, the order is 2.
    auto butterworth = Catalogue::createInstalled (2, 1, current.get(), 96000.0).processing;
    // The frequency moves from position 1 to position 2. A copy by position would have put 750
    // into the order.
    EXPECT_DOUBLE_EQ (butterworth->getParam (idFrequency), 750.0);
    EXPECT_DOUBLE_EQ (butterworth->getParam (idOrder), 2.0);
    // The rate passed in wins over the 44100 that the current design holds.
    EXPECT_DOUBLE_EQ (butterworth->getParam (idSampleRate), 96000.0);
    EXPECT_EQ (butterworth->getNumChannels(), 2);

    // getParams() on a smoothed design reports the target even during a glide, so the values above
    // cannot show whether one is running. The response can: it follows the sections in use, which
    // would still be those of the 2000 Hz default. At 96 kHz, 0.01 is 960 Hz, close enough to the
    // 750 Hz cutoff to tell the two apart.
    auto reference = Catalogue::createDesignPair (2, 1);
    reference.staging->setParams (butterworth->getParams());
    EXPECT_NEAR (std::abs (butterworth->response (0.01) - reference.staging->response (0.01)), 0.0, 1.0e-12)
        << "applied at once, not gliding";

    // RBJ low shelf -> Chebyshev I low shelf: the gain stays, the ripple takes its default.
    auto shelf = Catalogue::createInstalled (1, 6, nullptr, 0.0).processing;
    // Differs from the -6 default, so finding 9.5 afterwards proves that it was carried.
    shelf->setParam (idGain, 9.5);
    auto chebyshev = Catalogue::createInstalled (3, 6, shelf.get(), 0.0).processing;
    EXPECT_DOUBLE_EQ (chebyshev->getParam (idGain), 9.5);
    EXPECT_DOUBLE_EQ (chebyshev->getParam (idRippleDb), 0.01);
    // With 0.0 passed as the rate, the new design stays at 44100, here both the default and the
    // current design's value.
    EXPECT_DOUBLE_EQ (chebyshev->getParam (idSampleRate), 44100.0);

    // Q and octave bandwidth are different ids: nothing carries.
    auto lowPass = Catalogue::createInstalled (1, 1, nullptr, 0.0).processing;
    // A legal octave bandwidth too, and at the same position 2 in both layouts, so only the
    // differing ids keep it from carrying over.
    lowPass->setParam (idQ, 5.0);
    EXPECT_DOUBLE_EQ (Catalogue::createInstalled (1, 3, lowPass.get(), 0.0).processing->getParam (idBandwidth), 1.0);

    // Copied values are clamped into the new ranges: Q 1/16..16, bandwidth 10..22040 Hz.
    lowPass->setParam (idQ, 100.0);
    EXPECT_DOUBLE_EQ (Catalogue::createInstalled (1, 2, lowPass.get(), 0.0).processing->getParam (idQ), 16.0);
    lowPass->setParam (idQ, 0.001);
    // The lower bound is the exponent -4 of the pow2 range: 2^-4 = 0.0625, and 0.001 lies below
    // it.
    EXPECT_DOUBLE_EQ (Catalogue::createInstalled (1, 9, lowPass.get(), 0.0).processing->getParam (idQ), 1.0 / 16.0);

    auto band = Catalogue::createInstalled (2, 4, nullptr, 0.0).processing;
    band->setParam (idBandwidthHz, 40000.0);
    // Log ranges are written in native units, so the table's 22040 is the limit itself, with no
    // power of two to apply.
    EXPECT_DOUBLE_EQ (Catalogue::createInstalled (3, 5, band.get(), 0.0).processing->getParam (idBandwidthHz), 22040.0);

    // Every design finds its own (family, type) by name.
    for (auto [family, type] : FilterMeasures::everyCatalogueEntry())
    {
        auto pair = Catalogue::createDesignPair (family, type);
        // The name is the only key for this lookup, so names must stay unique across families and
        // renaming a design changes what finds it.
        EXPECT_EQ (Catalogue::findDesign (pair.processing->getName()), std::make_pair (family, type));
    }

    // An unknown name gives (0, 0), which no design uses.
    EXPECT_EQ (Catalogue::findDesign ("Gammatone"), std::make_pair (0, 0));

    // An order beyond Bessel's 25 comes down to 25.
    band->setParam (idOrder, 40.0);
    // 40 is within the Butterworth limit of 50, so it is the move to Bessel that lowers it.
    EXPECT_DOUBLE_EQ (Catalogue::createInstalled (6, 4, band.get(), 0.0).processing->getParam (idOrder), 25.0);
}
