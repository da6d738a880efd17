-- Manual try-out, not part of the test suite: reopens an Ardour 7 session made by
-- ardour_vst2_session.lua (headless, ardour7-lua), prints the plug-in on the first track,
-- its latency and the response path as its parameters hold it, and saves it again under
-- a new snapshot name (so that ardour7-export can render the reopened state).
-- Usage: LXVST_PATH=... ardour7-lua ardour_reopen.lua SESSION_DIR NAME NEW_SNAPSHOT
local here = debug.getinfo(1, "S").source:sub(2):match("(.*/)") or "./"
dofile(here .. "tarn_lib.lua")
local dir, name, snap = arg[1], arg[2], arg[3]
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(dir, name), "cannot load")
for t in Session:get_tracks():iter() do
  local p = t:nth_plugin(0)
  if not p:isnil() then
    local pl = p:to_insert():plugin(0)
    print(t:name(), pl:name(), "latency", p:signal_latency())
    print("path", tarn.get_response(p))
  end
end
if snap then Session:save_state(snap, false, false, false, false, false) end
close_session()
