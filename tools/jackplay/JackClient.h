#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>

/**
    One client of the running JACK server (never one it starts): opens it, registers its ports,
    connects them to other clients' ports by name, and runs process() in JACK's process thread
    while active. It counts the server's xruns and tells when the server shut it down, both from
    JACK's notification thread.
*/
class JackClient
{
public:
    JackClient() = default;

    /** Closes the client. A derived client deactivates it in its own destructor: here its members
        are gone, and JACK could still be calling its process(). */
    virtual ~JackClient();

    JackClient (const JackClient&) = delete;
    JackClient& operator= (const JackClient&) = delete;

    /** Opens the client under name (exactly that name); false (with a reason in error) when there is
        no server or the name is taken. */
    bool open (const char* name, std::string& error);

    bool activate (std::string& error);
    void deactivate();

    bool hasShutDown() const noexcept   { return shutDown.load(); }
    int getNumXruns() const noexcept    { return xruns.load(); }
    std::uint32_t getSampleRate() const noexcept;

protected:
    /** Called in JACK's process thread: it must not allocate, lock or wait. */
    virtual void process (jack_nframes_t frames) noexcept = 0;

    jack_port_t* registerPort (const std::string& name, const char* type, unsigned long flags, std::string& error);

    /** Connects our port with theirs (a full port name) the way ours goes, after checking that theirs
        exists, carries the same type and goes the other way. */
    bool connect (jack_port_t* ours, const std::string& theirs, std::string& error);

    jack_client_t* client = nullptr;

private:
    static int processCallback (jack_nframes_t frames, void* self);
    static int xrunCallback (void* self);
    static void shutdownCallback (void* self);

    std::atomic<bool> shutDown { false }, active { false };
    std::atomic<int> xruns { 0 };
};
