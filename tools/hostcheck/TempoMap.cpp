/*
 * Converts between seconds and quarter beats for a tempo that changes at most once, at a bar line.
 * The other two conversions take the moment of the change from secondsOfBeat(), so that all agree
 * on where it lies.
 */
#include "TempoMap.h"

#include <cmath>
#include <cstdlib>

double TempoMap::secondsOfBeat (double beat) const noexcept
{
    if (! hasChange() || beat <= changeBeat())
        return beat * 60.0 / bpm;

    // At 120 BPM, then 60 from bar 2, the change is at beat 8 or 4 s, so beat 10 falls at 4 + 2 =
    // 6 s.
    return changeBeat() * 60.0 / bpm + (beat - changeBeat()) * 60.0 / changeBpm;
}

double TempoMap::beatAt (double seconds) const noexcept
{
    const double changeSeconds = secondsOfBeat (changeBeat());

    if (! hasChange() || seconds <= changeSeconds)
        return seconds * bpm / 60.0;

    return changeBeat() + (seconds - changeSeconds) * changeBpm / 60.0;
}

double TempoMap::bpmAt (double seconds) const noexcept
{
    return hasChange() && seconds >= secondsOfBeat (changeBeat()) ? changeBpm : bpm;
}

bool TempoMap::parseChange (const std::string& text, double lowest, double highest)
{
    const auto colon = text.find (':');

    if (colon == std::string::npos)
        return false;

    const std::string barText = text.substr (0, colon), bpmText = text.substr (colon + 1);
    char* barEnd = nullptr;
    char* bpmEnd = nullptr;
    const long bar = std::strtol (barText.c_str(), &barEnd, 10);
    const double tempo = std::strtod (bpmText.c_str(), &bpmEnd);

    // An empty tempo text would read as 0 with its end at the terminator, hence the empty() test;
    // a bar too large for a long saturates and fails the 9999 limit.
    if (barText.empty() || *barEnd != '\0' || bar < 1 || bar > 9999
         || bpmText.empty() || *bpmEnd != '\0' || ! std::isfinite (tempo) || tempo < lowest || tempo > highest)
        return false;

    changeBar = static_cast<int> (bar);
    changeBpm = tempo;
    return true;
}
