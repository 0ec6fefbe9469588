#pragma once

#include "JackClient.h"
#include "../lv2host/WavFile.h"

#include <string>
#include <vector>

/**
    Plays a WAV file on JACK's transport: while the transport rolls, the output at transport frame f
    is the file's frame f (for f in [0, length)), silence elsewhere and whenever the transport stands.
    Output port i carries the file's channel i (a mono file feeds them all, a port past the file's
    last channel takes the last).
*/
class JackFilePlayer : public JackClient
{
public:
    explicit JackFilePlayer (const WavFile& fileToPlay) : file (fileToPlay) {}
    ~JackFilePlayer() override  { deactivate(); }

    /** Registers one output a target, activates the client and connects output i to targets[i]. */
    bool connectTo (const std::vector<std::string>& targets, std::string& error);

    /** Locates the standing transport to frame 0 and starts it; false when it already rolls. */
    bool startTransport (std::string& error);
    void stopTransport();

private:
    void process (jack_nframes_t frames) noexcept override;

    const WavFile& file;
    std::vector<jack_port_t*> outputs;
};
