#pragma once

#include <complex>
#include <vector>

//==============================================================================
/**
    An in-place complex FFT of a power-of-two size for the audio thread: the twiddle factors and
    the bit-reversal order are made by prepare, so a transform allocates nothing, locks nothing
    and takes the same path every time (JUCE's FFTW engine may allocate inside a transform).

    Threads: prepare off the audio thread (it allocates); transforms on one thread at a time.
*/
class RadixTwoFFT
{
public:
    /** Sets the size to the power of two not below size (at least 2). Allocates. */
    void prepare (int size);

    int getSize() const noexcept    { return n; }

    /** X[k] = sum x[i] e^(-2 pi i k / N), in place. */
    void forward (std::complex<float>* data) const noexcept     { transform (data, false); }

    /** x[i] = 1/N sum X[k] e^(2 pi i k / N), in place. */
    void inverse (std::complex<float>* data) const noexcept;

private:
    void transform (std::complex<float>* data, bool inverseDirection) const noexcept;

    int n = 0;
    std::vector<std::complex<float>> twiddles;  // e^(-2 pi i k / N), k < N / 2
    std::vector<int> reversed;                  // the bit-reversed partner of each index
};
