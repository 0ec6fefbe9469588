-- WAV files for the host checks' Lua helpers (run by ardour7-lua, whose Lua is 5.3):
-- reads 16/24/32-bit PCM and 32-bit float, writes 32-bit float; channels are arrays of floats.
local wav = {}

local function chunks(data)
    assert(data:sub(1, 4) == "RIFF" and data:sub(9, 12) == "WAVE", "not a WAV file")
    local pos, found = 13, {}
    while pos + 8 <= #data do
        local id, size = data:sub(pos, pos + 3), string.unpack("<I4", data, pos + 4)
        found[id] = found[id] or { pos + 8, size }
        pos = pos + 8 + size + (size % 2)
    end
    return found
end

-- { rate = r, channels = { {..}, {..} } }
function wav.read(path)
    local f = assert(io.open(path, "rb"))
    local data = f:read("a")
    f:close()
    local c = chunks(data)
    assert(c["fmt "] and c["data"], path .. ": no format or data chunk")
    local fp = c["fmt "][1]
    local format, nch, rate = string.unpack("<I2I2I4", data, fp)
    local bits = string.unpack("<I2", data, fp + 14)
    if format == 0xFFFE then format = string.unpack("<I2", data, fp + 24) end
    local code, scale
    if format == 3 and bits == 32 then code = "<f"
    elseif format == 1 and bits == 16 then code, scale = "<i2", 32768.0
    elseif format == 1 and bits == 24 then code, scale = "<i3", 8388608.0
    elseif format == 1 and bits == 32 then code, scale = "<i4", 2147483648.0
    else error(path .. ": unsupported sample format " .. format .. "/" .. bits) end
    local bytes = bits // 8
    local dp, size = c["data"][1], math.min(c["data"][2], #data - c["data"][1] + 1)
    local frames = size // (bytes * nch)
    local channels = {}
    for ch = 1, nch do channels[ch] = {} end
    local p = dp
    for i = 1, frames do
        for ch = 1, nch do
            local v = string.unpack(code, data, p)
            channels[ch][i] = scale and v / scale or v
            p = p + bytes
        end
    end
    return { rate = rate, channels = channels, frames = frames }
end

-- Writes one or more channels (arrays of floats, the first one's length) as 32-bit float.
function wav.write(path, rate, channels)
    local nch, frames = #channels, #channels[1]
    local parts = { "RIFF", string.pack("<I4", 36 + frames * nch * 4), "WAVE",
                    "fmt ", string.pack("<I4I2I2I4I4I2I2", 16, 3, nch, rate, rate * nch * 4, nch * 4, 32),
                    "data", string.pack("<I4", frames * nch * 4) }
    local block = {}
    for i = 1, frames do
        for ch = 1, nch do block[#block + 1] = string.pack("<f", channels[ch][i] or 0.0) end
        if #block >= 4096 then parts[#parts + 1] = table.concat(block); block = {} end
    end
    parts[#parts + 1] = table.concat(block)
    local f = assert(io.open(path, "wb"))
    f:write(table.concat(parts))
    f:close()
end

-- The first frame (1-based) at which any channel's magnitude reaches level, or nil.
function wav.first_above(w, level)
    for i = 1, w.frames do
        for ch = 1, #w.channels do
            if math.abs(w.channels[ch][i]) >= level then return i end
        end
    end
    return nil
end

-- The frame (1-based) of the largest magnitude over all channels, and that magnitude.
function wav.peak(w)
    local at, peak = 1, 0.0
    for ch = 1, #w.channels do
        for i = 1, w.frames do
            local v = math.abs(w.channels[ch][i])
            if v > peak then at, peak = i, v end
        end
    end
    return at, peak
end

return wav
