-- Manual try-out, not part of the test suite: builds an Ardour 7 session headless
-- (ardour7-lua, "None (Dummy)" backend) with a stereo track that records half a second of
-- the backend's noise, puts an LV2 plug-in of the bundle on it, applies one of its factory
-- presets (which names a response of the library), prints the latency, extends the range
-- so the tail is exported, and saves.
-- Usage: LV2_PATH=... ardour7-lua ardour_lv2_session.lua SESSION_DIR NAME URI PRESET_LABEL
local dir, name, uri, label = arg[1], arg[2], arg[3], arg[4]
local rate = 48000
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Gaussian White Noise")
assert(create_session(dir, name, rate), "no session")
local t = Session:new_audio_track(2, 2, nil, 1, "Rev", -1, ARDOUR.TrackMode.Normal, true):front()
t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

local p = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "plug-in not found: " .. uri)
t:add_processor_by_index(p, 0, nil, true)
local pl = p:to_insert():plugin(0)
local preset = pl:preset_by_label(label)
assert(preset, "no preset " .. label)
print("preset loaded", pl:load_preset(preset))
ARDOUR.LuaAPI.usleep(500000)
print("latency", p:signal_latency())
local range = Session:locations():session_range_location()
range:set_end(Temporal.timepos_t(rate * 4 + rate // 2), false)
Session:save_state("", false, false, false, false, false)
close_session()
