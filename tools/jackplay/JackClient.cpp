/*
 * Wraps the life of one JACK client: open() creates it and hooks up the static callbacks, which
 * turn JACK's C calls into calls and atomic updates on the object passed as self. The order is
 * open(), registerPort(), activate(), then connect(), and deactivate() before the derived object
 * goes away. Failures come back as false or null with a reason in error.
 */
#include "JackClient.h"

#include <cstring>

JackClient::~JackClient()
{
    // Does nothing when a derived destructor has already deactivated the client. The close comes
    // after it and is skipped when open() did not succeed.
    deactivate();

    if (client != nullptr)
        jack_client_close (client);
}

bool JackClient::open (const char* name, std::string& error)
{
    jack_status_t status {};
    client = jack_client_open (name, static_cast<jack_options_t> (JackNoStartServer | JackUseExactName), &status);

    if (client == nullptr)
    {
        error = std::string ("cannot open the JACK client ") + name
                  + ((status & JackNameNotUnique) != 0 ? ": the name is taken" : ": no JACK server runs");
        return false;
    }

    // JACK takes callbacks only while the client is inactive, so they are set here and not after
    // activate().
    jack_set_process_callback (client, processCallback, this);
    jack_set_xrun_callback (client, xrunCallback, this);
    jack_on_shutdown (client, shutdownCallback, this);
    return true;
}

bool JackClient::activate (std::string& error)
{
    if (jack_activate (client) != 0)
    {
        error = std::string ("JACK did not activate ") + jack_get_client_name (client);
        return false;
    }

    active = true;
    return true;
}

void JackClient::deactivate()
{
    // The exchange lets one call through for each activation, so a repeated call, or one on a
    // client that was not activated, leaves JACK alone.
    if (active.exchange (false))
        jack_deactivate (client);
}

std::uint32_t JackClient::getSampleRate() const noexcept
{
    return jack_get_sample_rate (client);
}

jack_port_t* JackClient::registerPort (const std::string& name, const char* type, unsigned long flags, std::string& error)
{
    auto* port = jack_port_register (client, name.c_str(), type, flags, 0);

    if (port == nullptr)
        error = std::string ("JACK did not register the port ") + jack_get_client_name (client) + ":" + name;

    return port;
}

bool JackClient::connect (jack_port_t* ours, const std::string& theirs, std::string& error)
{
    const auto* other = jack_port_by_name (client, theirs.c_str());
    const bool oursIsOutput = (jack_port_flags (ours) & JackPortIsOutput) != 0;

    if (other == nullptr)
    {
        error = "JACK has no port " + theirs;
        return false;
    }

    // The direction wanted of theirs is the opposite of ours: an output of ours needs a port with
    // the input flag.
    if (std::strcmp (jack_port_type (other), jack_port_type (ours)) != 0
        || (jack_port_flags (other) & (oursIsOutput ? JackPortIsInput : JackPortIsOutput)) == 0)
    {
        error = theirs + " is not " + (oursIsOutput ? "an input" : "an output") + " of type " + jack_port_type (ours);
        return false;
    }

    // jack_connect() takes the source first, so the two names swap when ours is an input.
    const std::string source = oursIsOutput ? jack_port_name (ours) : theirs;
    const std::string destination = oursIsOutput ? theirs : jack_port_name (ours);

    if (jack_connect (client, source.c_str(), destination.c_str()) != 0)
    {
        error = "JACK did not connect " + source + " to " + destination;
        return false;
    }

    return true;
}

int JackClient::processCallback (jack_nframes_t frames, void* self)
{
    static_cast<JackClient*> (self)->process (frames);
    return 0;
}

int JackClient::xrunCallback (void* self)
{
    ++static_cast<JackClient*> (self)->xruns;
    return 0;
}

void JackClient::shutdownCallback (void* self)
{
    static_cast<JackClient*> (self)->shutDown = true;
}
