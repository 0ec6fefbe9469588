/*
 * Copies a file into JACK output ports at the place the transport gives, keeping no play position
 * of its own, so that it follows a relocated transport by itself. connectTo() has to come before
 * startTransport(), or the first frames would roll with nothing connected. The process callback
 * reads the file and the port list without a lock, so neither may change while the client is
 * active.
 */
#include "JackFilePlayer.h"

#include <algorithm>

bool JackFilePlayer::connectTo (const std::vector<std::string>& targets, std::string& error)
{
    for (std::size_t i = 0; i < targets.size(); ++i)
    {
        auto* port = registerPort ("out_" + std::to_string (i + 1), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, error);

        if (port == nullptr)
            return false;

        outputs.push_back (port);
    }

    // JACK connects only the ports of active clients, and outputs has to be complete before
    // process() can run.
    if (! activate (error))
        return false;

    for (std::size_t i = 0; i < targets.size(); ++i)
        if (! connect (outputs[i], targets[i], error))
            return false;

    return true;
}

bool JackFilePlayer::startTransport (std::string& error)
{
    if (jack_transport_query (client, nullptr) != JackTransportStopped)
    {
        error = "JACK's transport already rolls: it is not started again from frame 0";
        return false;
    }

    if (jack_transport_locate (client, 0) != 0)
    {
        error = "JACK's transport cannot be located to frame 0";
        return false;
    }

    jack_transport_start (client);
    return true;
}

void JackFilePlayer::stopTransport()
{
    jack_transport_stop (client);
}

void JackFilePlayer::process (jack_nframes_t frames) noexcept
{
    jack_position_t position;
    const bool rolling = jack_transport_query (client, &position) == JackTransportRolling;
    const auto length = file.getNumFrames();

    for (std::size_t i = 0; i < outputs.size(); ++i)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (outputs[i], frames));
        // Silence goes in first, so the cases below that copy nothing, or less than a cycle, leave
        // no old samples in the buffer.
        std::fill (out, out + frames, 0.0f);

        if (! rolling || file.getNumChannels() == 0 || position.frame >= length)
            continue;

        const auto& channel = file.channels[std::min (i, file.getNumChannels() - 1)];
        // With 1000 frames in the file, a 256-frame cycle at frame 900 copies 100 and leaves 156
        // silent.
        const auto count = std::min<std::size_t> (frames, length - position.frame);
        std::copy_n (channel.begin() + static_cast<std::ptrdiff_t> (position.frame), count, out);
    }
}
