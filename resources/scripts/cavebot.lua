-- The bot's cave walk: goes round the minimap's waypoints, one after the other.
-- args: 1 check bodies, 2 move to bodies, 3 eat food, 4 take loot ("1" on), 5 the
-- loot bag's container index, 6 the food names and 7 the loot names, each list
-- joined by blanks. This script walks only; the other settings are passed on for
-- scripts that know the items by name.

local PAUSE = 500
-- The walk codes of the directions 0 to 7 (north, east, south, west, then the diagonals).
local CODES = { [0] = 3, 1, 7, 5, 4, 2, 8, 6 }

local function samePosition(a, b)
	return a.x == b.x and a.y == b.y and a.z == b.z
end

local function walk(path)
	local steps = math.min(#path, 255)
	if steps == 0 then return end
	local msg = newNetworkMessage()
	if msg == 0 then return end
	addNetworkMessageData(msg, "uint8", 0x64)
	addNetworkMessageData(msg, "uint8", steps)
	-- The path gives the arriving step first.
	for i = #path, #path - steps + 1, -1 do
		addNetworkMessageData(msg, "uint8", CODES[path[i]] or 0)
	end
	sendNetworkMessage(msg)
	deleteNetworkMessage(msg)
end

function main(args)
	local next = 0
	while hasFlag(LUAFLAG_QUIT) == 0 do
		local count = getWaypointsSize()
		if count > 0 then
			if next >= count then next = 0 end
			local waypoint = getWaypoint(next)
			if samePosition(getPlayerPosition(), waypoint.pos) then
				next = next + 1
			else
				local path = getPathTo(waypoint.pos)
				if path and #path > 0 then
					walk(path)
				else
					-- No way there: on to the next one.
					next = next + 1
				end
			end
		end
		sleep(PAUSE)
	end
end
