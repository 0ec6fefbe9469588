-- Writes the plug-in's MIDI learn settings for the host checks (run by ardour7-lua):
--   midi-map.lua FILE ID    a settings file ("Midi Maps/Groove Kiln" in the user's folder of the
--                           plug-in's maker) in which every note of MIDI channel 1 is learned for
--                           the parameter ID: a note-on sets it to velocity / 127, a note-off to 0
-- The file is a value tree in JUCE's binary form: a tree is its type, its properties (name and
-- value) and its children; counts are JUCE's compressed integers; a value is its size, a type
-- marker and its data.
local path, id = arg[1], arg[2]

local function count(n)
    local bytes = {}
    while n > 0 do bytes[#bytes + 1] = string.char(n & 0xff); n = n >> 8 end
    return string.char(#bytes) .. table.concat(bytes)
end

local function value(marker, data) return count(#data + 1) .. string.char(marker) .. data end
local function text(s) return value(5, s .. "\0") end
local function int(i) return value(1, string.pack("<i4", i)) end
local function double(x) return value(4, string.pack("<d", x)) end

local function tree(type, properties, children)
    local parts = { type .. "\0", count(#properties) }
    for _, p in ipairs(properties) do parts[#parts + 1] = p[1] .. "\0" .. p[2] end
    parts[#parts + 1] = count(#children)
    for _, c in ipairs(children) do parts[#parts + 1] = c end
    return table.concat(parts)
end

local entries = {}
for note = 0, 127 do
    entries[#entries + 1] = tree("mapEntry", { { "device", text("") }, { "type", text("NoteOn") }, { "channel", int(1) },
                                               { "number", int(note) }, { "midiValueNormalized", double(1.0) } }, {})
end
local settings = tree("settings", { { "pluginName", text("Groove Kiln") } },
                      { tree(id, {}, { tree(id, {}, { tree("midiMap", {}, entries) }) }) })
local file = assert(io.open(path, "wb"))
file:write(settings)
file:close()
