-- Drives Ardour headless (ardour7-lua, Dummy backend) through one of its own presets of the
-- plug-in: a track with the plug-in; Spray 70 % and Punch 20 % set through Ardour's controls;
-- saved as a preset with Ardour's preset interface (what its "+" button calls); Spray and Punch
-- set elsewhere; the preset loaded. The load returns, Ardour shows both values again and the
-- plug-in's own state holds them. Prints how long the load and the values took (the shell's
-- time limit is what catches a load that never returns).
--   ardour7-lua PresetLoad.lua FOLDER
-- Prints one "FAIL" line per fault and "RESULT pass" or "RESULT fail" last.

local folder = arg[1]
dofile (debug.getinfo (1, "S").source:sub (2):match ("^(.*/)") .. "ArdourCommon.lua")
local preset = { Spray = 0.7, Punch = 0.2 }
local elsewhere = { Spray = 0.1, Punch = 0.9 }

local function setAll (proc, values)
	for label, value in pairs (values) do setHostValue (proc, label, value) end
	sleep (1)
end

local function showsAll (proc, values)
	for label, value in pairs (values) do
		if not near (hostValue (proc, label), value) then return false end
	end
	return true
end

AudioEngine:set_backend ("None (Dummy)", "", "")
local proc = newSessionWithThePlugIn (folder, "presets")
sleep (1)

local p = proc:to_insert ():plugin (0)
setAll (proc, preset)
local saved = p:save_preset ("Spray and Punch")
assert (saved.valid, "the preset was not saved")
setAll (proc, elsewhere)
expectHostShows (proc, elsewhere, "set elsewhere")

local start = ARDOUR.LuaAPI.monotonic_time ()
local loaded = p:load_preset (saved)
print (string.format ("the load returned after %.3f s", (ARDOUR.LuaAPI.monotonic_time () - start) / 1e6))
if not loaded then fail ("the preset did not load") end

-- Ardour hears of the values in the plug-in's next process calls; 20 s bound a hang.
while not showsAll (proc, preset) and ARDOUR.LuaAPI.monotonic_time () - start < 20e6 do
	ARDOUR.LuaAPI.usleep (10000)
end
print (string.format ("the host showed the preset's values %.3f s after the load began", (ARDOUR.LuaAPI.monotonic_time () - start) / 1e6))
expectHostShows (proc, preset, "preset loaded")

-- A restore calls Ardour back only after its call, and with no editor shown Ardour 7.3 takes
-- what it is then told into its view of the plug-in, not into its own controls (the README says
-- so): reported, not a fault.
local apart, count = controlsApartFromThePlugIn (folder, "loaded-controls", "loaded-controls")
print (string.format ("preset loaded: the host's own controls apart from the plug-in %d of %d (no editor shown)", apart, count))

expectPlugInHolds (folder, "loaded", preset, "preset loaded")

finish ()
