-- Manual try-out, not part of the test suite: reopens an Ardour 7 session headless
-- (ardour7-lua), prints each track's first plug-in, its latency and the route's, and
-- saves the session again under a new snapshot name (so that ardour7-export renders
-- the reopened state).
-- Usage: ardour7-lua ardour_vst3_reopen.lua SESSION_DIR NAME NEW_SNAPSHOT
local dir, name, snap = arg[1], arg[2], arg[3]
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(dir, name), "cannot load")
for t in Session:get_tracks():iter() do
  local p = t:nth_plugin(0)
  if not p:isnil() then
    local pl = p:to_insert():plugin(0)
    print("reopened", t:name(), pl:name(), "latency", p:signal_latency(),
          "route", t:signal_latency())
  end
end
if snap then Session:save_state(snap, false, false, false, false, false) end
close_session()
