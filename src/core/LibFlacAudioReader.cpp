/*
 * Decodes a FLAC stream through libFLAC, which pulls bytes from the JUCE input stream through
 * static callbacks and pushes decoded frames into a one-frame float buffer. Opening reads the
 * stream header, settles the length by a seek or a count, then seeks back to sample 0. After that,
 * readSamples copies from the buffered frame and asks decodeAt for another when the wanted sample
 * lies outside it; decodeAt drives libFLAC, whose write callback ends in takeFrame. The two sides
 * share frameStart, frameLength and next, so next must hold the target position before a seek
 * begins.
 */
#include "LibFlacAudioReader.h"

#include <FLAC/stream_decoder.h>

#include <limits>

namespace
{
    // The class holds the decoder as void*, which keeps libFLAC's header out of its own; this is
    // the way back to the real type.
    FLAC__StreamDecoder* asDecoder (void* d) noexcept    { return static_cast<FLAC__StreamDecoder*> (d); }
}

/** libFLAC's callbacks on the reader's stream. */
struct LibFlacAudioReader::Callbacks
{
    // The client pointer is the `this` that open() gives to the decoder's init call.
    static LibFlacAudioReader& reader (void* r) noexcept     { return *static_cast<LibFlacAudioReader*> (r); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* r)
    {
        // InputStream::read takes an int, so a larger request is cut to the largest int.
        const auto got = reader (r).input->read (buffer, (size_t) juce::jmin (*bytes, (size_t) std::numeric_limits<int>::max()));
        *bytes = got > 0 ? (size_t) got : 0;
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* r)
    {
        auto* in = reader (r).input;
        // An unknown length of -1 turns into the largest unsigned value, so the comparison passes
        // and setPosition alone decides.
        return offset <= (FLAC__uint64) in->getTotalLength() && in->setPosition ((juce::int64) offset)
                 ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* r)
    {
        *offset = (FLAC__uint64) reader (r).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* r)
    {
        const auto total = reader (r).input->getTotalLength();

        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

        *bytes = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* r)
    {
        return reader (r).input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* f,
                                                 const FLAC__int32* const buffer[], void* r)
    {
        reader (r).takeFrame (f->header.channels, f->header.bits_per_sample, f->header.blocksize, buffer);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* r)
    {
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& self = reader (r);
        const auto& info = m->data.stream_info;
        self.hasInfo = true;
        self.sampleRate = info.sample_rate;
        self.numChannels = info.channels;
        self.bitsPerSample = info.bits_per_sample;
        // The header's unsigned count is capped so that it cannot turn negative in JUCE's signed
        // length.
        self.lengthInSamples = (juce::int64) juce::jmin (info.total_samples, (FLAC__uint64) std::numeric_limits<juce::int64>::max());
    }

    // Nothing is recorded here; callers judge a decode by libFLAC's return values and by whether a
    // frame covers the wanted sample.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

//==============================================================================
LibFlacAudioReader::LibFlacAudioReader (juce::InputStream* in)
    : juce::AudioFormatReader (in, "FLAC file")
{
    // readSamples writes floats through the int pointers, and this flag tells JUCE to read them
    // that way.
    usesFloatingPointData = true;

    if (! open())
        close();
}

LibFlacAudioReader::~LibFlacAudioReader()
{
    // The decoder goes first, while the input its callbacks use still exists; the base class
    // deletes that afterwards.
    close();
}

bool LibFlacAudioReader::open()
{
    if (input == nullptr || (decoder = FLAC__stream_decoder_new()) == nullptr)
        return false;

    // The order matters: the metadata pass runs the callback that sets hasInfo and the format
    // fields tested after it. A false return leaves the decoder allocated for the constructor to
    // close.
    if (FLAC__stream_decoder_init_stream (asDecoder (decoder), Callbacks::read, Callbacks::seek, Callbacks::tell,
                                          Callbacks::length, Callbacks::eof, Callbacks::write, Callbacks::metadata,
                                          Callbacks::error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (asDecoder (decoder)) || ! hasInfo
        || numChannels < 1 || numChannels > 8 || bitsPerSample < 4 || bitsPerSample > 32 || sampleRate <= 0.0)
        return false;

    auto* d = asDecoder (decoder);

    // Seeking to the last claimed sample tests the header: a claim of 1000 samples must let sample
    // 999 be reached. A length of 0 means unknown and skips the seek.
    if (lengthInSamples == 0 || ! FLAC__stream_decoder_seek_absolute (d, (FLAC__uint64) lengthInSamples - 1))
    {
        // The header leaves the length out, or claims more than the frames hold: count them.
        if (! FLAC__stream_decoder_reset (d) || ! FLAC__stream_decoder_process_until_end_of_metadata (d))
            return false;

        // While this is set, takeFrame only adds up block lengths in next: blocks of 4096, 4096
        // and 1000 give 9192.
        scanning = true;
        next = 0;
        const bool scanned = FLAC__stream_decoder_process_until_end_of_stream (d);
        scanning = false;
        // Set only after the scan, because reading the metadata again has put the header's own
        // figure back.
        lengthInSamples = next;

        if (! scanned || lengthInSamples == 0)
            return false;
    }

    // Back to the start; the seek hands over the first frame.
    frameLength = 0;
    next = 0;
    return FLAC__stream_decoder_seek_absolute (d, 0);
}

void LibFlacAudioReader::close()
{
    // The null check lets the destructor call this again after a failed open.
    if (decoder != nullptr)
    {
        FLAC__stream_decoder_delete (asDecoder (decoder));
        decoder = nullptr;
    }
}

void LibFlacAudioReader::takeFrame (unsigned int frameChannels, unsigned int frameBits, unsigned int length,
                                    const int* const* samples)
{
    // The position comes from next, not from the frame's header.
    frameStart = next;
    next += length;

    if (scanning)
        return;

    frame.setSize ((int) numChannels, (int) length, false, false, true);
    frameLength = (int) length;
    // Full scale is 2 to the power of bits - 1: at 16 bits, -32768 becomes -1.0 and 16384 becomes
    // 0.5. The 64-bit shift keeps 32-bit samples from overflowing an int.
    const auto scale = 1.0f / (float) ((juce::int64) 1 << (juce::jlimit (4u, 32u, frameBits) - 1));

    for (int c = 0; c < (int) numChannels; ++c)
    {
        auto* dest = frame.getWritePointer (c);

        // A frame with fewer channels than the header promised leaves the others silent; surplus
        // channels are dropped.
        if (c < (int) frameChannels && samples[c] != nullptr)
            for (int i = 0; i < frameLength; ++i)
                dest[i] = (float) samples[c][i] * scale;
        else
            juce::FloatVectorOperations::clear (dest, frameLength);
    }
}

bool LibFlacAudioReader::decodeAt (juce::int64 sample)
{
    auto* d = asDecoder (decoder);

    if (sample != next || FLAC__stream_decoder_get_state (d) == FLAC__STREAM_DECODER_SEEK_ERROR)
    {
        // libFLAC hands over the frame from the sample on while it seeks.
        frameLength = 0;
        next = sample;

        if (! FLAC__stream_decoder_seek_absolute (d, (FLAC__uint64) sample))
        {
            FLAC__stream_decoder_flush (d);
            frameLength = 0;
            // No valid request equals -1, so the next call has to seek again.
            next = -1;
            return false;
        }
    }
    else
    {
        const auto before = next;

        // One step may yield no frame, so it repeats until takeFrame moves next or the stream
        // ends.
        while (next == before)
            if (! FLAC__stream_decoder_process_single (d) || FLAC__stream_decoder_get_state (d) == FLAC__STREAM_DECODER_END_OF_STREAM)
                break;
    }

    // This also rejects an old frame still in the buffer when the loop stopped without a new one.
    return frameLength > 0 && sample >= frameStart && sample < frameStart + frameLength;
}

bool LibFlacAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                      juce::int64 startSampleInFile, int numSamples)
{
    if (decoder == nullptr)
        return false;

    // Channels beyond the file's are the caller's to fill (AudioFormatReader copies the last).
    const auto numWritten = juce::jmin (numDestChannels, (int) numChannels);
    int done = 0;

    while (done < numSamples)
    {
        const auto at = startSampleInFile + done;

        if (at < 0 || at >= lengthInSamples)
            break;

        if (! (frameLength > 0 && at >= frameStart && at < frameStart + frameLength) && ! decodeAt (at))
            break;

        const auto offset = (int) (at - frameStart);
        // With a frame of 4096 samples starting at 4096, a request for 500 at 8000 has offset 3904
        // and copies 192; the next round starts at 8192, which the following frame supplies.
        const auto count = juce::jmin (numSamples - done, frameLength - offset);

        for (int c = 0; c < numWritten; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done,
                                                   frame.getReadPointer (c, offset), count);

        done += count;
    }

    // What the stream does not give (past its end, a failed seek, a damaged frame) is silence.
    for (int c = 0; c < numWritten; ++c)
        if (destChannels[c] != nullptr)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done,
                                                numSamples - done);

    return true;
}
