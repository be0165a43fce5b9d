-- Every request a different browser, so that every redirect is a counted click. In the last
-- second of a run the requests go to an unknown code instead (a 404, which wrk counts apart), so
-- that no click is in flight when wrk stops: the 302s it reports are exactly the clicks served.
--   wrk … -s clicks.lua URL -- SECONDS ROUND MISSING_PATH
local threads = {}
local next_id = 0

function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
  table.insert(threads, thread)
end

function init(args)
  seconds = tonumber(args[1]) or 10
  round = args[2] or "1"
  missing = args[3] or "/s/none-such"
  deadline = os.time() + seconds - 1
  n = 0
end

function request()
  n = n + 1
  local ua = string.format(
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.%s.%d Safari/537.36 r%s",
    id, n, round)
  local path = wrk.path
  if os.time() >= deadline then path = missing end
  return wrk.format("GET", path, { ["User-Agent"] = ua })
end

function done(summary, latency, requests)
  io.write(string.format("answered-before-the-end %d\n", summary.requests - summary.errors.status))
end
