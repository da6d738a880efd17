-- Manual try-out, not part of the test suite: reopens a session made by
-- ardour_lv2_session.lua, prints the plug-in's latency, saves it under a new snapshot
-- name, and with "bypass" bypasses the plug-in the host's way and prints the latencies
-- again (the route's follows the plug-in's while it is bypassed through its enabled port).
-- Usage: LV2_PATH=... ardour7-lua ardour_lv2_reopen.lua SESSION_DIR NAME NEW_SNAPSHOT [bypass]
local dir, name, snap, bypass = arg[1], arg[2], arg[3], arg[4]
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(dir, name), "cannot load")
ARDOUR.LuaAPI.usleep(500000)
for t in Session:get_tracks():iter() do
  local p = t:nth_plugin(0)
  if not p:isnil() then
    print(t:name(), p:to_insert():plugin(0):name(), "latency", p:signal_latency(),
          "route", t:signal_latency())
    if bypass then
      -- The host's bypass: through the enabled port where the plug-in has one.
      p:to_insert():enable(false)
      ARDOUR.LuaAPI.usleep(500000)
      print("bypassed: active", p:active(), "latency", p:signal_latency(), "route",
            t:signal_latency())
    end
  end
end
if snap then Session:save_state(snap, false, false, false, false, false) end
close_session()
