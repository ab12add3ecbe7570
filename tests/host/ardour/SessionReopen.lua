-- Drives Ardour headless (ardour7-lua, Dummy backend) through a session that uses the plug-in:
--   ardour7-lua SessionReopen.lua create FOLDER MODE   makes and saves the session
--   ardour7-lua SessionReopen.lua reopen FOLDER MODE   reopens it in a new process and checks it
-- create: a track with the plug-in; Stretch, Grain and Spray set through Ardour's controls; the
-- program "Slow Motion" chosen through Ardour's preset interface (what its preset menu calls),
-- which changes them, and whose values the host then shows, its own controls
-- (saved in the session) within 1.5 s, with no editor shown; Spray 33 % and
-- Punch 82 % set through Ardour's controls while rolling; with MODE touch, latch or write every
-- lane of the plug-in gets two points of its value, at 1 s and 3 s, and is put in that
-- automation mode; saved with the playhead at 2 s.
-- reopen: the host shows the edited values, before and after rolling; its controls as saved
-- hold the plug-in's values, which it reads back from the restored plug-in; the plug-in's own state
-- (what its processor holds after the first cycles) holds them; no lane gained, lost or moved a
-- point, and every lane keeps its mode (Ardour stores a lane in Write as Touch).
-- Prints one "FAIL" line per fault and "RESULT pass" or "RESULT fail" last.

local phase, folder, mode = arg[1], arg[2], arg[3] or "plain"
dofile (debug.getinfo (1, "S").source:sub (2):match ("^(.*/)") .. "ArdourCommon.lua")
local name = "reopen"
local edits = { Spray = 0.33, Punch = 0.82 }
local program = { name = "Slow Motion", values = { Stretch = 0.617989, Spray = 0.15, Punch = 1.0 } }
local beforeTheProgram = { Stretch = 0.5, Grain = 0.5, Spray = 0.3 }
local modes = { touch = ARDOUR.AutoState.Touch, latch = ARDOUR.AutoState.Latch, write = ARDOUR.AutoState.Write }

local function roll (seconds)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	sleep (seconds)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (1)
end

local function plugin ()
	return Session:route_by_name ("T"):nth_plugin (0)
end

-- Every lane of the plug-in as text: its mode and its points.
local function lanes (proc)
	local text = {}
	local count = proc:to_insert ():plugin (0):parameter_count ()
	for i = 0, count - 1 do
		local ac = proc:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false)
		local _, cl = ARDOUR.LuaAPI.plugin_automation (proc, i)
		local points = {}
		for e in cl:events ():iter () do points[#points + 1] = tostring (e.when) .. "=" .. string.format ("%.6f", e.value) end
		text[#text + 1] = i .. " " .. ac:automation_state () .. " " .. table.concat (points, ",")
	end
	return text
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if phase == "create" then
	local proc = newSessionWithThePlugIn (folder, name)
	roll (1)

	-- Values of Ardour's own before the program, which changes each of them.
	for label, value in pairs (beforeTheProgram) do setHostValue (proc, label, value) end
	sleep (1)

	local p = proc:to_insert ():plugin (0)
	local preset = p:preset_by_label (program.name)
	assert (preset and preset.valid, "no program " .. program.name)
	local start = ARDOUR.LuaAPI.monotonic_time ()
	assert (p:load_preset (preset), "the program did not load")

	-- With no editor shown, Ardour's own controls take every value the program changed within
	-- 1.5 s (they hear nothing of the process calls' output changes then).
	local apart, count, named
	repeat
		apart, count, named = controlsApartFromThePlugIn (folder, "program", "program")
	until apart == 0 or ARDOUR.LuaAPI.monotonic_time () - start > 1.5e6
	print (string.format ("program chosen: the host's controls apart from the plug-in %d of %d, %.3f s after the choice", apart, count, (ARDOUR.LuaAPI.monotonic_time () - start) / 1e6))
	if apart > 0 then fail (string.format ("program chosen: %d of the host's %d controls stay apart from the plug-in: %s", apart, count, named)) end
	sleep (1)
	expectHostShows (proc, program.values, "program chosen from the preset menu")

	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	for label, value in pairs (edits) do setHostValue (proc, label, value) end
	sleep (1)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (1)
	expectHostShows (proc, edits, "edited")

	-- Each lane gets two points of its value, none at the start; a point written on reopening
	-- is one more.
	if modes[mode] then
		for i = 0, p:parameter_count () - 1 do
			local ac = proc:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false)
			local _, cl = ARDOUR.LuaAPI.plugin_automation (proc, i)
			cl:clear_list ()
			for _, second in ipairs ({ 1, 3 }) do cl:add (Temporal.timepos_t (second * Session:nominal_sample_rate ()), ac:get_value (), false, false) end
			ac:set_automation_state (modes[mode])
		end
	end

	-- The playhead between the lanes' points.
	Session:request_locate (2 * Session:nominal_sample_rate (), false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (1)
	Session:save_state ("", false, false, false, false, false)
	local f = assert (io.open (folder .. "/lanes.txt", "w"))
	f:write (table.concat (lanes (proc), "\n"))
	f:close ()
elseif phase == "reopen" then
	assert (load_session (folder, name), "the session did not open")
	local proc = plugin ()
	local before = {}
	for line in readFile (folder .. "/lanes.txt"):gmatch ("[^\n]+") do before[#before + 1] = line end

	expectHostShows (proc, edits, "reopened")

	-- Ardour's controls as saved, every one, hold the plug-in's own values (the program's too).
	local apart, count, named = controlsApartFromThePlugIn (folder, name, "reopened")
	print (string.format ("reopened: the host's saved controls apart from the plug-in %d of %d", apart, count))
	if apart > 0 then fail (string.format ("reopened: %d of the host's %d saved controls are apart from the plug-in: %s", apart, count, named)) end

	-- A lane keeps its points and its mode; Ardour itself stores a lane in Write as Touch.
	local moved, modesChanged = 0, 0
	for i, line in ipairs (lanes (proc)) do
		local index, state, points = line:match ("^(%d+) (%d+) ?(.*)$")
		local _, wasState, wasPoints = (before[i] or ""):match ("^(%d+) (%d+) ?(.*)$")
		if points ~= wasPoints then
			moved = moved + 1
			if moved <= 3 then print ("lane " .. index .. " had the points " .. tostring (wasPoints) .. ", now " .. points) end
		end
		local expected = tonumber (wasState) == ARDOUR.AutoState.Write and ARDOUR.AutoState.Touch or tonumber (wasState)
		if tonumber (state) ~= expected then modesChanged = modesChanged + 1 end
	end
	print ("reopened: lanes whose points changed " .. moved .. ", whose mode changed " .. modesChanged .. ", of " .. #before)
	if moved > 0 then fail ("reopening changed the points of " .. moved .. " automation lanes") end
	if modesChanged > 0 then fail ("reopening changed the mode of " .. modesChanged .. " automation lanes") end

	roll (2)
	expectHostShows (proc, edits, "rolled after reopening")
	expectPlugInHolds (folder, "rolled", edits, "rolled after reopening")
else
	error ("usage: SessionReopen.lua create|reopen FOLDER [plain|touch|latch|write]")
end

finish ()
