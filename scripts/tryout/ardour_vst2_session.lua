-- Manual try-out, not part of the test suite: builds an Ardour 7 session headless
-- (ardour7-lua, "None (Dummy)" backend) with a stereo track that records half a second
-- of the backend's noise generator, then puts TARN (or TARN Zero) on it, restores a
-- response through the plug-in's parameters, prints the reported latency, extends the
-- session range so the tail is exported, and saves.
-- Usage: LXVST_PATH=<folder with tarn.so> ardour7-lua ardour_vst2_session.lua \
--          SESSION_DIR NAME PLUGIN_NAME RESPONSE.wav [WET [RATE]]
-- PLUGIN_NAME "lv2:URI" puts the LV2 plug-in of that URI on the track instead; its
-- response is not set here (RESPONSE "-"): choose it in Ardour's generic editor.
-- Then: ardour7-export SESSION_DIR NAME -o out.wav, and sox to measure the tail.
local here = debug.getinfo(1, "S").source:sub(2):match("(.*/)") or "./"
dofile(here .. "tarn_lib.lua")
local dir, name, plugin, response, wet = arg[1], arg[2], arg[3], arg[4], tonumber(arg[5] or "0.5")
local rate = tonumber(arg[6] or "48000")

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
for r in t:playlist():region_list():iter() do print("region", r:name(), r:position():samples(), r:length():samples()) end

local lv2 = plugin:match("^lv2:(.*)")
local p = lv2 and ARDOUR.LuaAPI.new_plugin(Session, lv2, ARDOUR.PluginType.LV2, "")
               or ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.LXVST, "")
assert(not p:isnil(), "plug-in not found: " .. plugin)
t:add_processor_by_index(p, 0, nil, true)
if not lv2 then
  ARDOUR.LuaAPI.set_processor_param(p, 1, wet)
  tarn.set_response(p, response)
end
print("latency", p:signal_latency())
if not lv2 then print("path read back", tarn.get_response(p)) end

-- export the recorded half second plus 4 s of tail
local range = Session:locations():session_range_location()
range:set_end(Temporal.timepos_t(rate * 4 + rate // 2), false)
print("session range", range:start():samples(), range:_end():samples())
Session:save_state("", false, false, false, false, false)
close_session()
