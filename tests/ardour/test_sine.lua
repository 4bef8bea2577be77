ardour {
	["type"]    = "dsp",
	name        = "KT Test Sine",
	category    = "Instrument",
	license     = "GPL-3.0-or-later",
	author      = "Korvid Thalren tests",
	description = [[1 kHz sine at -20 dBFS peak on every output, for the Ardour checks]]
}

-- The phase comes from a sample count, so at 48 kHz the sine repeats exactly every 48 samples:
-- the analysis finds a change in level as the first sample that differs from one period earlier.

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local PERIOD = 48
local n = 0

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		local o = outs[c]:array ()
		for i = 1, n_samples do
			o[i] = 0.1 * math.sin (2 * math.pi * ((n + i - 1) % PERIOD) / PERIOD)
		end
	end
	n = (n + n_samples) % PERIOD
end
