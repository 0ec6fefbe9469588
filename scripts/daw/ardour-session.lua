-- Drives headless Ardour (ardour7-lua, the "None (Dummy)" backend) for the host checks:
--   make DIR NAME LOOP.wav FORMAT ID [BAR:BPM]
--                                      a session at the loop's rate with a stereo track "Loop" that
--                                      holds the loop (recorded once so that Ardour owns the take,
--                                      then given the loop's samples), a MIDI track "Notes", and the
--                                      plug-in (FORMAT LV2 or VST3, ID its URI or name; "none":
--                                      no plug-in) on "Loop"; at 120 BPM, or from bar BAR on
--                                      (counted from 0, as LV2's time:bar: Ardour shows BAR + 1) at BPM
--   live DIR NAME NOTES.txt            plays the session in real time, records the plug-in's MIDI
--                                      on "Notes" and writes its note-ons, one "frame channel note
--                                      velocity" line each
--   show DIR NAME                      what the host shows: the plug-in's latency and properties
--   learned DIR NAME LABEL             records the plug-in's MIDI on "Notes" as live does, then plays
--                                      it back into the plug-in (MIDI learn turns it into values of
--                                      the control LABEL) and prints the value the host shows
--                                      before and after
-- Every step prints "ardour-session: ..." lines; a failure ends the script with an error.
local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
local wav = dofile(here .. "/wav.lua")
local command, dir, name = arg[1], arg[2], arg[3]

local function say(...) print("ardour-session: " .. string.format(...)); io.stdout:flush() end

local function start_engine(rate)
    local backend = AudioEngine:set_backend("None (Dummy)", "", "")
    assert(backend and not backend:isnil(), "no \"None (Dummy)\" backend")
    backend:set_device_name("Silence")
    backend:set_sample_rate(rate)
    backend:set_buffer_size(1024)
    assert(AudioEngine:start(false) == 0, "the audio engine did not start")
end

local function wait_us(us)
    local t0 = ARDOUR.LuaAPI.monotonic_time()
    while ARDOUR.LuaAPI.monotonic_time() - t0 < us do ARDOUR.LuaAPI.usleep(20000) end
end

local function track(n)
    local r = Session:route_by_name(n)
    assert(not r:isnil(), "no track " .. n)
    return r:to_track()
end

-- Rolls from the start in real time for seconds from when the transport's frame is first seen to
-- move on, then stops and waits for the disk writes.
local function roll(seconds)
    Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    wait_us(300000)
    local moved, last, t0 = false, Session:transport_sample(), ARDOUR.LuaAPI.monotonic_time()
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    while not moved and ARDOUR.LuaAPI.monotonic_time() - t0 < 5e6 do
        local at = Session:transport_sample()
        moved = Session:transport_rolling() and at > 0 and at ~= last
        last = at
        ARDOUR.LuaAPI.usleep(200)
    end
    wait_us(math.floor(seconds * 1e6))
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    local t0 = ARDOUR.LuaAPI.monotonic_time()
    while Session:transport_rolling() and ARDOUR.LuaAPI.monotonic_time() - t0 < 10e6 do ARDOUR.LuaAPI.usleep(50000) end
    wait_us(1000000)
end

local function plugin_insert()
    local p = track("Loop"):nth_plugin(0)
    assert(not p:isnil(), "no plug-in on the track Loop")
    return p:to_insert()
end

-- Every control the host keeps for the plug-in (LV2 patch properties and control ports, VST3
-- parameters), as its generic editor and automation read it.
local function plugin_controls()
    local automatable, controls = plugin_insert():to_automatable(), {}
    for p in automatable:all_automatable_params():iter() do
        local c = automatable:automation_control(p, false)
        if not c:isnil() then controls[#controls + 1] = c end
    end
    return controls
end

local function show()
    local insert = plugin_insert()
    local plugin = insert:plugin(0)
    say("plug-in %s", plugin:name())
    say("latency %d", insert:signal_latency())
    for _, c in ipairs(plugin_controls()) do
        local d = c:desc()
        say("control \"%s\" = %s (%s .. %s, default %s)", d.label, tostring(c:get_value()), tostring(d.lower), tostring(d.upper), tostring(d.normal))
    end
end

-- The takes' files of a track's regions, channel by channel.
local function take_files(t)
    local files = {}
    for r in t:playlist():region_list():iter() do
        local region = r:to_audioregion()
        for c = 0, region:n_channels() - 1 do files[#files + 1] = region:source(c):to_filesource():path() end
    end
    return files
end

local function arm(tracks, on)
    for _, t in ipairs(tracks) do t:rec_enable_control():set_value(on and 1 or 0, PBD.GroupControlDisposition.NoGroup) end
    if on then Session:maybe_enable_record(false) else Session:disable_record(false, false) end
    wait_us(300000) -- the process thread applies it
end

-- Writes the note-ons recorded on "Notes", one "frame channel note velocity" line each (channels
-- 1..16), and returns their count.
local function write_notes(path)
    local file, count = assert(io.open(path, "w")), 0
    for r in track("Notes"):playlist():region_list():iter() do
        local region = r:to_midiregion()
        -- A note's time is in beats from the region's source (beats:ticks): the session's tempo
        -- map takes it, from the source's start on the timeline, to samples.
        local origin = region:position():ticks() - region:start():ticks()
        for n in ARDOUR.LuaAPI.note_list(region:model()):iter() do
            local beats, ticks = n:time():str():match("^(%d+):(%d+)$")
            local at = Temporal.timepos_t.from_ticks(origin + tonumber(beats) * Temporal.ticks_per_beat + tonumber(ticks)):samples()
            file:write(string.format("%d %d %d %d\n", at, n:channel() + 1, n:note(), n:velocity()))
            count = count + 1
        end
    end
    file:close()
    return count
end

local function open_session()
    local text = assert(io.open(dir .. "/" .. name .. ".ardour")):read("a")
    start_engine(tonumber(text:match('<Session[^>]* sample%-rate="(%d+)"')))
    assert(load_session(dir, name), "Ardour could not open " .. dir)
end

local function session_seconds()
    return (Session:current_end_sample() - Session:current_start_sample()) / Session:nominal_sample_rate()
end

-- Plays the session in real time and records the plug-in's MIDI (the MIDI output of "Loop") on
-- "Notes"; returns that output.
local function record_notes()
    local out, notes = track("Loop"):output(), track("Notes")
    if out:n_ports():n_midi() == 0 then out:add_port("", nil, ARDOUR.DataType("midi")) end
    assert(out:midi(0):connect(notes:input():midi(0):name()) == 0, "no MIDI connection from Loop to Notes")
    arm({ notes }, true)
    roll(session_seconds() + 0.5)
    arm({ notes }, false)
    return out
end

-- Runs work on the open session and closes it, returning what work returns. What the script
-- holds of a session (a track, a port, the plug-in) would outlive it and be destroyed when
-- ardour7-lua tears Lua down after its engine, which crashes it at exit (a SIGSEGV unregistering a
-- port); so work's locals end with it and are collected before the session closes.
local function closing(work)
    local result = work()
    collectgarbage()
    collectgarbage()
    close_session()
    return result
end

if command == "make" then
    local loop, format, id = wav.read(arg[4]), arg[5], arg[6]
    start_engine(loop.rate)
    assert(create_session(dir, name, loop.rate), "no session made in " .. dir)
    local takes = closing(function()
        local function audio_track(n, inputs)
            local t = Session:new_audio_track(inputs, 2, nil, 1, n, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
            t:set_strict_io(false)
            return t
        end
        local loopTrack = audio_track("Loop", #loop.channels)
        Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
                               true, ARDOUR.PluginInfo(), nil, nil, 1, "Notes", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)

        arm({ loopTrack }, true)
        roll(loop.frames / loop.rate + 1.0)
        arm({ loopTrack }, false)
        local takes = take_files(loopTrack)
        -- A machine too loaded to keep the dummy engine's clock makes Ardour cut its capture into
        -- more than one region: no session to play from, and not the plug-in's doing (none runs yet).
        if #takes > #loop.channels and #takes % #loop.channels == 0 then
            error("Ardour recorded the take in " .. (#takes // #loop.channels) .. " regions")
        end
        assert(#takes == #loop.channels, "the take has " .. #takes .. " files, the loop " .. #loop.channels .. " channels")

        if arg[7] then
            local bar, bpm = arg[7]:match("^(%d+):([%d.]+)$")
            assert(bar, "a tempo change is BAR:BPM, not " .. arg[7])
            local map = Temporal.TempoMap.fetch_writable()
            map:set_tempo(Temporal.Tempo(120, 120, 4), Temporal.timepos_t(0))
            map:set_tempo(Temporal.Tempo(tonumber(bpm), tonumber(bpm), 4),
                          Temporal.timepos_t.from_ticks(tonumber(bar) * 4 * Temporal.ticks_per_beat))
            Temporal.TempoMap.update(map)
            map = nil
            say("tempo 120 BPM, from bar %s (counted from 0) %s BPM", bar, bpm)
        end

        if format ~= "none" then
            local plugin = ARDOUR.LuaAPI.new_plugin(Session, id, ARDOUR.PluginType[format], "")
            assert(not plugin:isnil(), "Ardour does not find the " .. format .. " plug-in " .. id)
            assert(loopTrack:add_processor_by_index(plugin, 0, nil, true) == 0, "Ardour could not insert the plug-in")
        end
        Session:save_state("", false, false, false, false, false)
        return takes
    end)

    -- The take's files become the loop (silence after it), at the length Ardour recorded.
    for c, path in ipairs(takes) do
        local take, samples = wav.read(path), {}
        for i = 1, take.frames do samples[i] = loop.channels[c][i] or 0.0 end
        wav.write(path, loop.rate, { samples })
    end
    say("made %s/%s.ardour: the loop's %d frames on \"Loop\"", dir, name, loop.frames)
elseif command == "show" then
    open_session()
    closing(show)
elseif command == "live" then
    open_session()
    closing(function()
        show()
        record_notes()
        say("notes recorded %d", write_notes(arg[4]))
    end)
elseif command == "learned" then
    open_session()
    closing(function()
        local loop, notes, out = track("Loop"), track("Notes"), record_notes()
        local input = loop:input()
        -- "Loop" plays its take and hears its MIDI input (the recorded notes) at once.
        out:midi(0):disconnect_all()
        notes:output():disconnect_all(nil)
        if input:n_ports():n_midi() == 0 then input:add_port("", nil, ARDOUR.DataType("midi")) end
        assert(notes:output():midi(0):connect(input:midi(0):name()) == 0, "no MIDI connection from Notes to Loop")
        loop:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorCue, PBD.GroupControlDisposition.NoGroup)
        local control
        for _, c in ipairs(plugin_controls()) do if c:desc().label == arg[4] then control = c end end
        assert(control, "no control " .. arg[4])
        say("learned before %s", tostring(control:get_value()))
        roll(session_seconds() + 0.5)
        say("learned after %s", tostring(control:get_value()))
    end)
else
    error("usage: ardour7-lua ardour-session.lua make|show|live|learned DIR NAME ...")
end
