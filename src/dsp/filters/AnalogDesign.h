// Filter.h brings this header with it, so it is included ahead of the guard.
#include "Filter.h"

#ifndef GK_DSP_ANALOGDESIGN_H
#define GK_DSP_ANALOGDESIGN_H

#include "AnalogPrototype.h"
#include "Filter.h"

#include <initializer_list>
#include <string>

namespace Dsp
{
    //==============================================================================
    /** The ids a design lists, in index order. */
    struct LayoutIds
    {
        std::array<ParamID, (size_t) maxParameters> ids {};
        int size = 0;

        LayoutIds (std::initializer_list<ParamID> list) noexcept
        {
            for (auto id : list)
                add (id);
        }

        void add (ParamID id) noexcept
        {
            if (size < maxParameters)
                ids[(size_t) size++] = id;
        }
    };

    /** The text of a response: "Low Pass", "Band Shelf", ... */
    const char* getResponseName (Response) noexcept;

    /** The layout every analog family shares for a response, then the family's own ids:
        sample rate, order, frequency, then the band's width in Hz and the gain where the
        response has them. */
    LayoutIds getStandardLayout (Response, std::initializer_list<ParamID> familyIds) noexcept;

    //==============================================================================
    /**
        A design built from an analog prototype of order 1..MaxOrder: the family (Butterworth,
        ChebyshevI, ...) makes the prototype, the response says how it is transformed. The
        family class provides

            static constexpr const char* name;      // "Butterworth"
            static constexpr int maxOrder;
            static LayoutIds getLayout (Response);  // getStandardLayout with its own ids
            static void makePrototype (AnalogPrototype&, Response, int order, const Filter::ValuesById&);
    */
    template <class Family, Response R, int MaxOrder>
    class AnalogDesign : public DesignBase<isBandResponse (R) ? MaxOrder : (MaxOrder + 1) / 2>
    {
    public:
        static_assert (MaxOrder >= 1 && MaxOrder <= Family::maxOrder, "order out of the family's range");

        AnalogDesign() noexcept
            : DesignBase<isBandResponse (R) ? MaxOrder : (MaxOrder + 1) / 2> (getLayout().infos.data(), getLayout().size)
        {
            this->designFrom (this->params);
        }

        const char* getName() const noexcept override
        {
            static const std::string name = std::string (Family::name) + " " + getResponseName (R);
            return name.c_str();
        }

    protected:
        void doSetParams (const Params& values) noexcept override
        {
            const auto v = this->valuesById (values);
            const int order = std::clamp ((int) std::lround (v[idOrder]), 1, MaxOrder);

            AnalogPrototype prototype;
            Family::makePrototype (prototype, R, order, v);
            this->setNumStages (prototype.toBiquads (R, v[idSampleRate], v[idFrequency], v[idBandwidthHz],
                                                     this->getStageStorage(), this->getStageCapacity()));
        }

    private:
        struct Layout
        {
            std::array<ParamInfo, (size_t) maxParameters> infos {};
            int size = 0;
        };

        /** Built once, on the first construction (off the audio thread). */
        static const Layout& getLayout() noexcept
        {
            static const Layout layout = []
            {
                Layout l;
                const LayoutIds ids = Family::getLayout (R);

                for (int i = 0; i < ids.size; ++i)
                {
                    const ParamID id = ids.ids[(size_t) i];
                    l.infos[(size_t) i] = id == idOrder ? ParamInfo::order (MaxOrder)
                                        : (id == idFrequency && isBandResponse (R)) ? ParamInfo::centreFrequency()
                                        : ParamInfo::forId (id);
                }

                l.size = ids.size;
                return l;
            }();

            return layout;
        }
    };
} // namespace Dsp

#endif
