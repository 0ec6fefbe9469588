-- Measures WAV files for the host checks (run by ardour7-lua):
--   click OUT.wav FRAMES RATE AT       writes a stereo click (one full-scale sample at frame AT)
--   first-sound FILE.wav LEVEL         prints "first-sound N" (0-based frame, -1 when never)
--   compare A.wav B.wav                prints "compare D frames N M" (D the largest difference)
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
else
    error("usage: ardour7-lua measure.lua click|first-sound|compare ...")
end
