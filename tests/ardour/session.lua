-- Sessions for the Ardour checks, run by ardour7-lua on the Dummy backend:
--   ardour7-lua session.lua build  DIR NAME ref|switch|stands|eqswitch|twice
--   ardour7-lua session.lua writes DIR NAME RESULTS_TSV
--   ardour7-lua session.lua replay DIR NAME
-- "replay" loads a built session, plays it through its automation and saves the snapshot "after".
-- "build" saves a session holding a 9 s test sine and the plug-in, ready for ardour7-export;
-- "writes" makes slot writes with the transport stopped and saves a snapshot after each trial.
-- Each run writes DIR/meta.txt (block size, latency) for analyse.py.

local SR = 48000
local LEN = 9 * SR
local PLUGIN = "Korvid Thalren Analog"
-- Long enough for the plug-in to take a write on its audio and message threads, well past the
-- plug-in's own 100 ms window for recognising a copy handed back by the host.
local SETTLE_US = 300000
local AB, TRIM = "Preset A/B", "Output Trim"
local LF_GAIN, HF_GAIN = "LF Gain", "HF Gain"
-- Output Trim is linear in dB over 0..1 across -24..+24 dB.
local PLUS12, MINUS12, PLUS6, ZERO_DB = 0.75, 0.25, 0.625, 0.5
-- The band gains step through their detents from -12 dB (0) to +12 dB (1).
local EQ_PLUS12 = 1

local function settle ()
	ARDOUR.LuaAPI.usleep (SETTLE_US)
end

local function new_session (dir, name)
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
	-- Points are given in samples; a beat-time list would go through the tempo map on the way back.
	ARDOUR.config ():set_default_automation_time_domain (Temporal.TimeDomain.AudioTime)
	assert (create_session (dir, name, SR), "cannot create session in " .. dir)
	local tl = Session:new_audio_track (2, 2, nil, 1, "KT", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert (tl:size () == 1, "cannot add a track")
	return tl:front ()
end

-- The sine is bounced into a region rather than generated live, so every export reads the same
-- samples whatever the generator's phase was when the export started.
local function add_test_signal (track)
	local gen = ARDOUR.LuaAPI.new_luaproc (Session, "KT Test Sine")
	assert (not gen:isnil (), "DSP script 'KT Test Sine' not found in the private config's scripts folder")
	assert (track:add_processor_by_index (gen, 0, nil, true) == 0, "cannot add the sine generator")
	local region = track:bounce_range (0, LEN, ARDOUR.InterThreadInfo (), gen, true, "sine")
	assert (not region:isnil (), "bounce of the test sine failed")
	track:remove_processor (gen, nil, true)
	local pl = track:playlist ()
	-- Ardour moves the session range only for regions added under one of its editing operations' names.
	Session:begin_reversible_command ("insert region")
	pl:to_stateful ():clear_changes ()
	pl:add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
	Session:add_stateful_diff_command (pl:to_statefuldestructible ())
	Session:commit_reversible_command (nil)
	local range = Session:locations ():session_range_location ()
	assert (range ~= nil and range:start ():samples () == 0 and range:_end ():samples () == LEN,
		"session range is not 0 .. " .. LEN)
end

local function add_plugin (track)
	local proc = ARDOUR.LuaAPI.new_plugin (Session, PLUGIN, ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), PLUGIN .. " is not known to Ardour: no VST3 scan cache for the bundle?")
	assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "cannot add " .. PLUGIN)
	local plug = proc:to_insert ():plugin (0)
	-- set_processor_param counts control inputs, automation counts all parameters: keep both.
	local params, ctl = {}, 0
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (i) then
			params[plug:parameter_label (i)] = { ctl = ctl, raw = i }
			ctl = ctl + 1
		end
	end
	for _, label in ipairs ({ AB, TRIM, LF_GAIN, HF_GAIN }) do
		assert (params[label], PLUGIN .. " has no parameter '" .. label .. "'")
	end
	return proc, params
end

local function write (proc, params, label, value)
	assert (ARDOUR.LuaAPI.set_processor_param (proc, params[label].ctl, value), "cannot write " .. label)
end

-- Slot A live at +12 dB, slot B stored at -12 dB.
local function set_up_slots (proc, params)
	write (proc, params, TRIM, PLUS12); settle ()
	write (proc, params, AB, 1); settle ()
	write (proc, params, TRIM, MINUS12); settle ()
	write (proc, params, AB, 0); settle ()
end

-- Slots that differ only in the equaliser: A live with LF and HF Gain at 0 dB, B stored at +12 dB.
local function set_up_eq_slots (proc, params)
	write (proc, params, AB, 1); settle ()
	write (proc, params, LF_GAIN, EQ_PLUS12); settle ()
	write (proc, params, HF_GAIN, EQ_PLUS12); settle ()
	write (proc, params, AB, 0); settle ()
end

local function lane (proc, params, label, points)
	local param = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, params[label].raw)
	local ac = proc:to_automatable ():automation_control (param, true)
	assert (not ac:isnil (), "no automation control for " .. label)
	local cl = ac:alist ():list ()
	cl:clear_list ()
	for _, p in ipairs (points) do
		cl:add (Temporal.timepos_t (p[1]), p[2], false, false)
	end
	assert (cl:size () == #points, "automation lane of " .. label .. " has " .. cl:size () .. " points")
	ac:set_automation_state (ARDOUR.AutoState.Play)
end

local function save (snapshot)
	assert (Session:save_state (snapshot, false, false, false, false, false) == 0, "cannot save " .. snapshot)
end

local function write_meta (dir, track)
	local f = assert (io.open (dir .. "/meta.txt", "w"))
	f:write (string.format ("block_size=%d\nrate=%d\nlatency=%d\n",
		Session:get_block_size (), Session:nominal_sample_rate (), track:signal_latency ()))
	f:close ()
end

local function build (dir, name, scenario)
	local track = new_session (dir, name)
	add_test_signal (track)
	local proc, params = add_plugin (track)
	settle ()
	if scenario == "ref" then
		write (proc, params, TRIM, ZERO_DB)
	elseif scenario == "switch" then
		set_up_slots (proc, params)
		lane (proc, params, AB, { { 0, 0 }, { 3 * SR, 1 }, { 6 * SR, 0 } })
	elseif scenario == "eqswitch" then
		set_up_eq_slots (proc, params)
		lane (proc, params, AB, { { 0, 0 }, { 3 * SR, 1 }, { 6 * SR, 0 } })
	elseif scenario == "twice" then
		-- Two switches 20 ms apart: to B at 3.00 s, back to A at 3.02 s.
		set_up_slots (proc, params)
		lane (proc, params, AB, { { 0, 0 }, { 3 * SR, 1 }, { 3 * SR + SR // 50, 0 } })
	elseif scenario == "stands" then
		set_up_slots (proc, params)
		lane (proc, params, AB, { { 0, 0 }, { 3 * SR, 1 } })
		-- Ardour holds a lane's first value before its first point, so +12 dB plays throughout.
		lane (proc, params, TRIM, { { 3 * SR, PLUS12 }, { LEN, PLUS12 } })
	else
		error ("unknown scenario " .. tostring (scenario), 0)
	end
	settle ()
	save ("")
	write_meta (dir, track)
end

-- Whether the two writes reach the plug-in in one block or two depends on where Ardour's process
-- cycle falls between them, so each trial times its writes from a process callback: the +6 dB
-- write lands 1, 2 or 3 ms (the repeat) after the next cycle starts, the slot write 0, 5 or 10 ms
-- before it. A write arriving just after the block that took the switch, while the plug-in is
-- still telling the host about the slot it loaded, is where a lost write shows.
-- Trials alternate the delays so a drift in machine load over the run hits each delay alike.
local DELAYS_MS = { 0, 5, 10 }
local REPEATS = 3
-- wait_for_process_callback returns about this long after a cycle starts (Dummy backend).
local CALLBACK_LAG_US = 500

local function writes (dir, name, results)
	local track = new_session (dir, name)
	local block_us = Session:get_block_size () * 1e6 / SR
	local out = assert (io.open (results, "w"))
	out:write ("trial\tdelay_ms\tafter_cycle_ms\tgap_us\tsetup_snapshot\tsnapshot\n")
	local trial = 0
	for rep = 1, REPEATS do
		for _, delay in ipairs (DELAYS_MS) do
			trial = trial + 1
			-- A fresh instance per trial keeps one trial's fault out of the next one's slots.
			local proc, params = add_plugin (track)
			settle ()
			set_up_slots (proc, params)
			local setup = string.format ("setup%d", trial)
			save (setup)
			assert (ARDOUR.LuaAPI.wait_for_process_callback (1, 1000), "no process callback")
			ARDOUR.LuaAPI.usleep (math.floor (block_us - CALLBACK_LAG_US + (rep - delay) * 1000))
			local t0 = ARDOUR.LuaAPI.monotonic_time ()
			write (proc, params, AB, 1)
			if delay > 0 then
				ARDOUR.LuaAPI.usleep (delay * 1000)
			end
			local t1 = ARDOUR.LuaAPI.monotonic_time ()
			write (proc, params, TRIM, PLUS6)
			settle ()
			local snapshot = string.format ("trial%d", trial)
			save (snapshot)
			out:write (string.format ("%d\t%d\t%d\t%d\t%s\t%s\n", trial, delay, rep, t1 - t0, setup, snapshot))
			out:flush ()
			track:remove_processor (proc, nil, true)
		end
	end
	out:close ()
	write_meta (dir, track)
end

-- Plays the session from 2.5 s to about 4 s, through the switches at 3 s, and saves what the
-- plug-in holds then.
local function replay (dir, name)
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
	assert (load_session (dir, name), "cannot load session " .. name)
	Session:request_locate (math.floor (2.5 * SR), false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (SETTLE_US)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (1500000)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	settle ()
	save ("after")
end

local mode = arg[1]
if mode == "build" then
	build (arg[2], arg[3], arg[4])
elseif mode == "writes" then
	writes (arg[2], arg[3], arg[4])
elseif mode == "replay" then
	replay (arg[2], arg[3])
else
	error ("usage: session.lua build DIR NAME ref|switch|stands|eqswitch|twice | writes DIR NAME RESULTS_TSV | replay DIR NAME", 0)
end
print ("session.lua " .. mode .. " done")
