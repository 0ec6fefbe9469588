/*
 * Designs second-order filter sections from a few parameters and runs them over up to two
 * channels, redesigning the section while the parameters glide. Setting parameters writes target
 * values; process() then moves the current values toward them one sample at a time, recomputes the
 * coefficients after each step and, once the glide is over, filters the rest of the block with a
 * fixed section. The layout picked from the type gives each index its meaning, so
 * makeCoefficients, the setters and the lookups rely on the same order. The response is worked out
 * from the target values, so it runs ahead of the sound during a glide.
 */
#include "AutoFilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;
    using Info = AutoFilterDesign::ParamInfo;

    // The filter layer's parameter kinds, as the RBJ designs have them.
    constexpr Info sampleRateInfo { AutoFilterDesign::idSampleRate, "Fs", "Sample Rate", 11025.0, 192000.0, 44100.0, Info::linear };
    constexpr Info cutoffInfo { AutoFilterDesign::idFrequency, "Fc", "Cutoff Frequency", 10.0, 22040.0, 2000.0, Info::logarithmic };
    constexpr Info centreInfo { AutoFilterDesign::idFrequency, "Fc", "Center Frequency", 10.0, 22040.0, 2000.0, Info::logarithmic };
    // The bounds are exponents, so Q runs from 2^-4 = 0.0625 to 2^4 = 16, while the default of 1
    // is Q itself.
    constexpr Info qInfo { AutoFilterDesign::idQ, "Q", "Resonance", -4.0, 4.0, 1.0, Info::powerOfTwo };
    constexpr Info bandwidthInfo { AutoFilterDesign::idBandwidth, "BW", "Bandwidth (Octaves)", -4.0, 4.0, 1.0, Info::powerOfTwo };
    constexpr Info gainInfo { AutoFilterDesign::idGain, "Gain", "Gain", -24.0, 24.0, -6.0, Info::linear };
    constexpr Info slopeInfo { AutoFilterDesign::idSlope, "Slope", "Slope", -2.0, 2.0, 1.0, Info::powerOfTwo };

    // Layouts by type (index 0 unused): index -> parameter kind.
    constexpr Info passLayout[] { sampleRateInfo, cutoffInfo, qInfo };
    constexpr Info bandLayout[] { sampleRateInfo, centreInfo, bandwidthInfo };
    constexpr Info shelfLayout[] { sampleRateInfo, cutoffInfo, gainInfo, slopeInfo };
    // The gain comes before the bandwidth here, so makeCoefficients reads the bandwidth of type 8
    // from p[3], but that of types 3 to 5 from p[2].
    constexpr Info bandShelfLayout[] { sampleRateInfo, centreInfo, gainInfo, bandwidthInfo };

    // Points at one of the constant arrays above. They have static storage, so a design can keep
    // the pointer for its whole life.
    struct Layout
    {
        const Info* infos;
        int size;
    };

    Layout layoutOf (int type) noexcept
    {
        switch (type)
        {
            case 3: case 4: case 5: return { bandLayout, 3 };
            case 6: case 7:         return { shelfLayout, 4 };
            case 8:                 return { bandShelfLayout, 4 };
            // Types 1, 2 and 9 end up here: all three have Q at index 2.
            default:                return { passLayout, 3 };
        }
    }
} // namespace

//==============================================================================
double AutoFilterDesign::ParamInfo::toNative (double position) const noexcept
{
    switch (conversion)
    {
        // Equal steps of position multiply the value by equal ratios: for 10..22040 the middle
        // position gives 10 * sqrt (2204), about 469. The minimum must be above 0.
        case logarithmic: return minValue * std::pow (maxValue / minValue, position);
        case powerOfTwo:  return std::pow (2.0, minValue + position * (maxValue - minValue));
        case linear:
        default:          return minValue + position * (maxValue - minValue);
    }
}

double AutoFilterDesign::ParamInfo::clampNative (double v) const noexcept
{
    // The bounds go through toNative because a powerOfTwo info stores exponents: Q is held within
    // 0.0625..16, not -4..4.
    return std::clamp (v, toNative (0.0), toNative (1.0));
}

std::complex<double> AutoFilterDesign::Coefficients::response (double normalisedFrequency) const noexcept
{
    // z1 is a delay of one sample on the unit circle. At frequency 0 it is 1, so the result is the
    // sum of the b's over 1 + a1 + a2; at 0.5, half the sample rate, it is -1.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * normalisedFrequency), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

//==============================================================================
AutoFilterDesign::AutoFilterDesign (int t) noexcept
    : type (isValidType (t) ? t : 1)
{
    const auto layout = layoutOf (type);
    infos = layout.infos;
    numParams = layout.size;

    // Entries from numParams on stay 0 in both arrays, so comparing the whole arrays in setParams
    // finds no difference there.
    for (int i = 0; i < numParams; ++i)
        current[(size_t) i] = target[(size_t) i] = infos[i].defaultValue;

    coefficients = makeCoefficients (type, current);
}

const AutoFilterDesign::ParamInfo& AutoFilterDesign::getParamInfo (int index) const noexcept
{
    // An index outside the layout is pulled to the nearest end, so the returned reference is valid
    // for any argument.
    return infos[std::clamp (index, 0, numParams - 1)];
}

// Ids are not indices: the gain has id 5 but sits at index 2 of the layouts that have it.
int AutoFilterDesign::findParam (int id) const noexcept
{
    for (int i = 0; i < numParams; ++i)
        if (infos[i].id == id)
            return i;

    return -1;
}

int AutoFilterDesign::findParamByLabel (const char* label) const noexcept
{
    // Compares the text, not the pointer, so label must be a terminated string. Labels differ
    // within each layout, so at most one matches.
    for (int i = 0; i < numParams; ++i)
        if (std::strcmp (infos[i].label, label) == 0)
            return i;

    return -1;
}

// Matches by id because one index can mean different things: from type 8 to type 3 the bandwidth
// moves from index 3 to index 2 and the gain is dropped. The whole set is collected first and
// applied by one setParams call, so all values start their glide together.
void AutoFilterDesign::copyParamsFrom (const AutoFilterDesign& other) noexcept
{
    Params values {};

    for (int i = 0; i < numParams; ++i)
    {
        const auto& info = infos[i];
        const int from = other.findParam (info.id);
        values[(size_t) i] = from >= 0 ? info.clampNative (other.getParam (from)) : info.defaultValue;
    }

    setParams (values);
}

// Takes the values as they are, without limiting them to the infos' ranges; copyParamsFrom does
// that for its own set. Index 0 is written too, so a set must carry the right sample rate.
void AutoFilterDesign::setParams (const Params& values) noexcept
{
    for (int i = 0; i < numParams; ++i)
        target[(size_t) i] = values[(size_t) i];

    if (! hasBeenSet)
    {
        // The first set applies at once.
        hasBeenSet = true;
        current = target;
        remaining = 0;
        coefficients = makeCoefficients (type, current);
        return;
    }

    // A set that differs from the current values restarts the full 1024 samples from where the
    // design is now, even in the middle of a glide. A set equal to the current values ends the
    // glide, and the coefficients already match it.
    remaining = current == target ? 0 : transitionSamples;
}

void AutoFilterDesign::setParam (int index, double value) noexcept
{
    if (index < 0 || index >= numParams)
        return;

    // Starts from the target rather than the current values, so during a glide the other
    // parameters keep heading to where they were going.
    auto values = target;
    values[(size_t) index] = value;
    setParams (values);
}

void AutoFilterDesign::setSampleRate (double rate) noexcept
{
    // Written this way round, the test turns away NaN as well as zero and negative rates.
    if (! (rate > 0.0))
        return;

    // Writing both arrays leaves no difference at index 0 to glide over. The other parameters go
    // on with their glide, and hasBeenSet is untouched, so a fresh design still takes its first
    // set at once.
    current[0] = target[0] = rate;
    coefficients = makeCoefficients (type, current);
}

void AutoFilterDesign::reset() noexcept
{
    state.fill ({});
}

// Needs remaining above 0, since it divides by it. Going from 0 to 1024 with 1024 steps left, the
// first step adds 1024 / 1024 = 1 and the next 1023 / 1023 = 1, so the path is a straight line.
void AutoFilterDesign::stepGlide() noexcept
{
    // Every parameter moves a 1/remaining share of the way, so the last step lands exactly.
    for (int i = 0; i < numParams; ++i)
        current[(size_t) i] += (target[(size_t) i] - current[(size_t) i]) / (double) remaining;

    // The copy removes what rounding may leave, so current == target holds exactly and setParams
    // can recognise a set that changes nothing.
    if (--remaining == 0)
        current = target;

    coefficients = makeCoefficients (type, current);
}

void AutoFilterDesign::process (int numSamples, float* const* channels, int channelCount) noexcept
{
    channelCount = std::min (channelCount, numChannels);

    auto run = [this, channels, channelCount] (int start, int length)
    {
        const auto q = coefficients;

       #if defined (__SSE2__)
        // If both pointers are the same buffer, the plain loop runs instead: there the second
        // channel reads what the first has written, which the paired loop would not do.
        if (channelCount == 2 && channels[0] != channels[1])
        {
            // Both channels in the two lanes of one register: each lane does the plain loop's
            // arithmetic below, step for step, so the output is the same.
            float* left = channels[0] + start;
            float* right = channels[1] + start;
            const __m128d b0 = _mm_set1_pd (q.b0), b1 = _mm_set1_pd (q.b1), b2 = _mm_set1_pd (q.b2);
            const __m128d a1 = _mm_set1_pd (q.a1), a2 = _mm_set1_pd (q.a2);
            auto& l = state[0];
            auto& r = state[1];
            // _mm_set_pd takes the high lane first, so left sits in the low lane and right in the
            // high one, here and for the input below.
            __m128d x1 = _mm_set_pd (r.x1, l.x1), x2 = _mm_set_pd (r.x2, l.x2);
            __m128d y1 = _mm_set_pd (r.y1, l.y1), y2 = _mm_set_pd (r.y2, l.y2);

            for (int i = 0; i < length; ++i)
            {
                const __m128d x = _mm_set_pd ((double) right[i], (double) left[i]);
                __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1));
                y = _mm_add_pd (y, _mm_mul_pd (b2, x2));
                y = _mm_sub_pd (y, _mm_mul_pd (a1, y1));
                y = _mm_sub_pd (y, _mm_mul_pd (a2, y2));
                // The older value moves first; the other way round x2 would receive the new input
                // and the previous one would be lost. The same holds for y2 and y1.
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;

                // Just the output is narrowed to float; the state keeps y in double, so the
                // feedback does not pick up the float rounding.
                const __m128 narrowed = _mm_cvtpd_ps (y);
                left[i] = _mm_cvtss_f32 (narrowed);
                right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (narrowed, narrowed, 1));
            }

            // The state goes back to each channel's own record, so the next run continues from
            // here through either loop.
            _mm_storel_pd (&l.x1, x1); _mm_storeh_pd (&r.x1, x1);
            _mm_storel_pd (&l.x2, x2); _mm_storeh_pd (&r.x2, x2);
            _mm_storel_pd (&l.y1, y1); _mm_storeh_pd (&r.y1, y1);
            _mm_storel_pd (&l.y2, y2); _mm_storeh_pd (&r.y2, y2);
            return;
        }
       #endif

        for (int c = 0; c < channelCount; ++c)
        {
            auto s = state[(size_t) c];
            float* data = channels[c] + start;

            for (int i = 0; i < length; ++i)
            {
                const double x = data[i];
                const double y = q.b0 * x + q.b1 * s.x1 + q.b2 * s.x2 - q.a1 * s.y1 - q.a2 * s.y2;
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                s.y1 = y;
                data[i] = (float) y;
            }

            state[(size_t) c] = s;
        }
    };

    int i = 0;

    // With 300 glide steps left, a block of 512 samples takes 300 runs of one sample, each with
    // its own section, and then one run of 212.
    for (; i < numSamples && remaining > 0; ++i)
    {
        stepGlide();
        run (i, 1);
    }

    if (i < numSamples)
        run (i, numSamples - i);
}

std::complex<double> AutoFilterDesign::response (double normalisedFrequency) const noexcept
{
    return getTargetCoefficients().response (normalisedFrequency);
}

//==============================================================================
AutoFilterDesign::Coefficients AutoFilterDesign::makeCoefficients (int type, const Params& p) noexcept
{
    // Robert Bristow-Johnson, "Cookbook formulae for audio EQ biquad filter coefficients".
    const double fs = p[0] > 0.0 ? p[0] : 44100.0;
    // Keeps w0 strictly between 0 and pi, so sinw stays positive and can be divided by in
    // fromOctaves. At 44100 Hz the ceiling is 21609 Hz, below the 22040 Hz the frequency range
    // allows.
    const double f = std::clamp (p[1], 1.0, 0.49 * fs);
    const double w0 = 2.0 * pi * f / fs;
    const double cosw = std::cos (w0), sinw = std::sin (w0);

    auto fromQ = [sinw] (double q) { return sinw / (2.0 * std::max (q, 1.0e-6)); };
    // A band wider than the spectrum (many octaves near Nyquist) would put the poles on the unit
    // circle: alpha is held at 100, which keeps them inside.
    auto fromOctaves = [sinw, w0] (double bw) { return std::min (100.0, sinw * std::sinh (std::log (2.0) / 2.0 * bw * w0 / sinw)); };

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        case 2:
        {
            const double alpha = fromQ (p[2]);
            // The b's add up to 0, which blocks frequency 0; at half the sample rate the gain is
            // 1.
            b0 = (1.0 + cosw) / 2.0; b1 = -(1.0 + cosw); b2 = b0;
            a0 = 1.0 + alpha; a1 = -2.0 * cosw; a2 = 1.0 - alpha;
            break;
        }
        case 3:
        case 4:
        case 5:
        {
            const double alpha = fromOctaves (p[2]);

            // Types 3 to 5 share the denominator and differ in the numerator alone. At the centre
            // the gain is b0 / alpha, so it grows as the band narrows for type 3 and is 1 for type
            // 4.
            if (type == 3)      { b0 = sinw / 2.0; b1 = 0.0; b2 = -b0; }   // skirt gain, peak Q
            else if (type == 4) { b0 = alpha; b1 = 0.0; b2 = -alpha; }     // 0 dB peak
            else                { b0 = 1.0; b1 = -2.0 * cosw; b2 = 1.0; }  // notch

            a0 = 1.0 + alpha; a1 = -2.0 * cosw; a2 = 1.0 - alpha;
            break;
        }
        case 6:
        case 7:
        {
            // A is the square root of the linear gain, hence 40 and not 20: -6 dB gives A of about
            // 0.71 and a shelf at A * A, about 0.5.
            const double A = std::pow (10.0, p[2] / 40.0);
            const double slope = std::max (p[3], 1.0e-6);
            // Beyond the steepest slope for a gain the root would turn negative: it is held just
            // above 0, which keeps the poles inside the unit circle.
            const double root = std::max ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0, 1.0e-4);
            const double alpha = sinw / 2.0 * std::sqrt (root);
            const double k = 2.0 * std::sqrt (A) * alpha;

            if (type == 6)
            {
                // At frequency 0 this comes to A * A and at half the sample rate to 1. The high
                // shelf below is the same set with the signs of cosw, b1 and a1 reversed.
                b0 = A * ((A + 1.0) - (A - 1.0) * cosw + k);
                b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosw);
                b2 = A * ((A + 1.0) - (A - 1.0) * cosw - k);
                a0 = (A + 1.0) + (A - 1.0) * cosw + k;
                a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosw);
                a2 = (A + 1.0) + (A - 1.0) * cosw - k;
            }
            else
            {
                b0 = A * ((A + 1.0) + (A - 1.0) * cosw + k);
                b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosw);
                b2 = A * ((A + 1.0) + (A - 1.0) * cosw - k);
                a0 = (A + 1.0) - (A - 1.0) * cosw + k;
                a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosw);
                a2 = (A + 1.0) - (A - 1.0) * cosw - k;
            }
            break;
        }
        case 8:
        {
            const double A = std::pow (10.0, p[2] / 40.0);
            const double alpha = fromOctaves (p[3]);
            // At the centre the gain is alpha * A over alpha / A, so A * A. At 0 dB A is 1,
            // numerator and denominator are equal and the signal passes unchanged.
            b0 = 1.0 + alpha * A; b1 = -2.0 * cosw; b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A; a1 = -2.0 * cosw; a2 = 1.0 - alpha / A;
            break;
        }
        case 9:
        {
            const double alpha = fromQ (p[2]);
            // The numerator is the denominator in reverse order, which gives a magnitude of 1 at
            // each frequency and changes the phase alone.
            b0 = 1.0 - alpha; b1 = -2.0 * cosw; b2 = 1.0 + alpha;
            a0 = 1.0 + alpha; a1 = -2.0 * cosw; a2 = 1.0 - alpha;
            break;
        }
        case 1:
        default:
        {
            const double alpha = fromQ (p[2]);
            b0 = (1.0 - cosw) / 2.0; b1 = 1.0 - cosw; b2 = b0;
            a0 = 1.0 + alpha; a1 = -2.0 * cosw; a2 = 1.0 - alpha;
            break;
        }
    }

    // Scales the section so that the leading denominator coefficient is 1, the form that process()
    // and Coefficients::response expect.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}
