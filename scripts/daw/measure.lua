-- Measures WAV files for the host checks (run by ardour7-lua):
--   click OUT.wav FRAMES RATE AT       writes a stereo click (one full-scale sample at frame AT)
--   first-sound FILE.wav LEVEL         prints "first-sound N" (0-based frame, -1 when never)
--   compare A.wav B.wav                prints "compare D frames N M" (D the largest difference)
--   lag A.wav B.wav                    prints "lag S" when B is A moved S frames later (-S: earlier,
--                                      S from 1 to 64), sample for sample within 0.00001 where both
--                                      have frames; else "lag none"
local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
local wav = dofile(here .. "/wav.lua")
local command = arg[1]

if command == "click" then
    local frames, at, samples = tonumber(arg[3]), tonumber(arg[5]), {}
    for i = 1, frames do samples[i] = 0.0 end
    samples[at + 1] = 1.0
    wav.write(arg[2], tonumber(arg[4]), { samples, samples })
elseif command == "first-sound" then
    local at = wav.first_above(wav.read(arg[2]), tonumber(arg[3]))
    print("first-sound " .. (at and at - 1 or -1))
elseif command == "compare" then
    local a, b = wav.read(arg[2]), wav.read(arg[3])
    local largest = 0.0
    for ch = 1, math.min(#a.channels, #b.channels) do
        for i = 1, math.min(a.frames, b.frames) do
            largest = math.max(largest, math.abs(a.channels[ch][i] - b.channels[ch][i]))
        end
    end
    print(string.format("compare %.9f frames %d %d", largest, a.frames, b.frames))
elseif command == "lag" then
    -- Every move is tried: one that cuts the export's first frames off also moves where its
    -- first sound lies, so that cannot tell the move.
    local a, b = wav.read(arg[2]), wav.read(arg[3])
    local function moved_by(lag)
        for ch = 1, #a.channels do
            for i = math.max(1, 1 - lag), math.min(a.frames, b.frames - lag) do
                if math.abs(a.channels[ch][i] - b.channels[ch][i + lag]) > 0.00001 then return false end
            end
        end
        return true
    end
    local found
    if #a.channels == #b.channels then
        for size = 1, 64 do
            if moved_by(size) then found = size break end
            if moved_by(-size) then found = -size break end
        end
    end
    print(found and ("lag " .. found) or "lag none")
else
    error("usage: ardour7-lua measure.lua click|first-sound|compare|lag ...")
end
