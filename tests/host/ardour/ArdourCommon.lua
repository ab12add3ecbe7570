-- What the Ardour scripts beside this one share (loaded with dofile): faults, the plug-in's
-- parameters as Ardour shows them, and the plug-in's own saved values in a session snapshot.

faults = 0

function fail (what)
	faults = faults + 1
	print ("FAIL " .. what)
end

function near (a, b) return math.abs (a - b) < 1e-4 end

function indexOf (proc, label)
	local p = proc:to_insert ():plugin (0)
	for i = 0, p:parameter_count () - 1 do
		if p:parameter_label (i) == label then return i end
	end
	error ("no parameter " .. label)
end

function hostValue (proc, label)
	return (ARDOUR.LuaAPI.get_processor_param (proc, indexOf (proc, label), true))
end

function setHostValue (proc, label, value)
	ARDOUR.LuaAPI.set_processor_param (proc, indexOf (proc, label), value)
end

function expectHostShows (proc, values, when)
	for label, value in pairs (values) do
		local shown = hostValue (proc, label)
		print (string.format ("%s: the host shows %s %.4f", when, label, shown))
		if not near (shown, value) then fail (string.format ("%s: the host shows %s %.4f, not %.4f", when, label, shown, value)) end
	end
end

function readFile (path)
	local f = assert (io.open (path, "rb"))
	local data = f:read ("a")
	f:close ()
	return data
end

local function base64Decode (text)
	local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
	local bytes, bits, count = {}, 0, 0
	for c in text:gmatch ("[%w%+/]") do
		bits = (bits << 6) | (alphabet:find (c, 1, true) - 1)
		count = count + 6
		if count >= 8 then
			count = count - 8
			bytes[#bytes + 1] = string.char ((bits >> count) & 0xff)
		end
	end
	return table.concat (bytes)
end

-- The plug-in's own saved value of a parameter (by id): its state, as Ardour stored it in a
-- snapshot of the session in folder.
local function savedValue (folder, snapshot, id)
	local chunk = readFile (folder .. "/" .. snapshot .. ".ardour"):match ("<chunk>([^<]*)</chunk>")
	local value = chunk and base64Decode (chunk):match ('<PARAM id="' .. id .. '" value="([^"]*)"')
	return tonumber (value or "nan")
end

-- The plug-in's own saved values of Spray and Punch, once Ardour has saved the session as
-- snapshot, against those expected (by label).
function expectPlugInHolds (folder, snapshot, values, when)
	Session:save_state (snapshot, false, false, false, false, false)
	for label, id in pairs ({ Spray = "spray", Punch = "punch" }) do
		local held = savedValue (folder, snapshot, id)
		print (string.format ("%s: the plug-in holds %s %.4f", when, label, held))
		if not near (held, values[label]) then fail (string.format ("%s: the plug-in holds %s %.4f, not %.4f", when, label, held, values[label])) end
	end
end

local function dravoProcessorIn (folder, snapshot)
	return readFile (folder .. "/" .. snapshot .. ".ardour"):match ('<Processor[^>]- name="Dravo".-</Processor>')
end

-- How many of the plug-in's parameters Ardour's own controls (what its generic controls, lanes
-- and automation use; the Controllable values of snapshot controls) show apart from what it
-- holds of the plug-in (the Port values of snapshot values), of how many; the first few named.
-- The session is saved as the latter first. One snapshot for both: Ardour's controls against
-- its view of the plug-in now. The snapshot a session was opened from, against a snapshot saved
-- after: its controls as saved against the plug-in's own restored values, which Ardour reads
-- back from it on opening.
function controlsApartFromThePlugIn (folder, controls, values)
	Session:save_state (values, false, false, false, false, false)
	local ports = {}
	for value in dravoProcessorIn (folder, values):gmatch ('<Port id="[^"]*" value="([^"]*)"') do ports[#ports + 1] = tonumber (value) end
	local apart, named = 0, {}
	for name, value, index in dravoProcessorIn (folder, controls):gmatch ('<Controllable name="([^"]*)"[^>]- value="([^"]*)" parameter="(%d+)"') do
		local held = ports[tonumber (index) + 1]
		if held == nil or math.abs (tonumber (value) - held) > 1e-4 then
			apart = apart + 1
			if #named < 3 then named[#named + 1] = string.format ("%s %.4f where the plug-in holds %.4f", name, tonumber (value), held or -1) end
		end
	end
	return apart, #ports, table.concat (named, ", ")
end

-- A track "T" with the plug-in on it, in a new session.
function newSessionWithThePlugIn (folder, name)
	assert (create_session (folder, name, 48000), "no session")
	local track = Session:new_audio_track (1, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	-- Listing the plug-ins reads what the scanner found.
	local found = false
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do found = found or (info.name == "Dravo" and info.type == ARDOUR.PluginType.VST3) end
	assert (found, "the scanner did not find the plug-in")
	local proc = ARDOUR.LuaAPI.new_plugin (Session, "Dravo", ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "the plug-in was not made")
	track:add_processor_by_index (proc, 0, nil, true)
	return proc
end

function finish ()
	close_session ()
	print (faults == 0 and "RESULT pass" or "RESULT fail")
	quit ()
end
