-- Manual try-out, not part of the test suite: builds an Ardour 7 session headless
-- (ardour7-lua, "None (Dummy)" backend) with a stereo track that records half a second
-- of the backend's noise, then puts a VST 3 plug-in on it, with a preset of its (a
-- .vstpreset file: the host loads the processor's state from it), sets Dry and Wet,
-- prints the latency the plug-in and the track report, extends the session range so the
-- tail is exported, and saves.
-- Usage: ardour7-lua ardour_vst3_session.lua SESSION_DIR NAME PLUGIN_NAME PRESET|- [wetDB [dryDB]]
-- with Wet and Dry in dB as the host shows them, written wet-6 and dry0 (ardour7-lua takes
-- an argument that starts with "-" for an option of its own); -100 is silence.
-- Then: ardour7-export SESSION_DIR NAME -o out.wav.
local dir, name, plugin, preset = arg[1], arg[2], arg[3], arg[4]
local wet = tonumber((arg[5] or "wet-6"):match("[-%d.]+$"))
local dry = tonumber((arg[6] or "dry0"):match("[-%d.]+$"))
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

local p = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.VST3,
                                   preset ~= "-" and preset or "")
assert(not p:isnil(), "plug-in not found: " .. plugin)
t:add_processor_by_index(p, 0, nil, true)
-- The host lists the parameters in the processor's order, Dry first, then Wet, and sets
-- them by their plain values.
ARDOUR.LuaAPI.set_processor_param(p, 0, dry)
ARDOUR.LuaAPI.set_processor_param(p, 1, wet)
-- The host hands the values to the processor in its next process calls; the state it
-- saves is the processor's, so a few cycles must pass before the save.
ARDOUR.LuaAPI.usleep(500000)
local pl = p:to_insert():plugin(0)
print("plugin", pl:name(), "preset", pl:last_preset().label)
print("latency", p:signal_latency(), "track", t:signal_latency())

-- export the recorded half second plus 4 s of tail
local range = Session:locations():session_range_location()
range:set_end(Temporal.timepos_t(rate * 4 + rate // 2), false)
Session:save_state("", false, false, false, false, false)
close_session()
