-- The bot's mana refill: once the player's mana falls below the start threshold,
-- uses the item on the player until the mana reaches the finish threshold.
-- args: 1 the start threshold in percent, 2 the finish threshold, 3 the item id,
-- 4 its sub type.

dofile("scripts/botlib.lua")

local PAUSE = 200
local EXHAUST = 1000

function main(args)
	local start = tonumber(args[1]) or 0
	local finish = tonumber(args[2]) or 100
	local itemID = tonumber(args[3]) or 0
	if itemID == 0 then return end

	local refilling = false
	bot.loop(function()
		local mana = getPlayerManaP()
		if getPlayerMaxMana() > 0 then
			if mana < start then refilling = true end
			if mana >= finish then refilling = false end
		end
		if refilling then
			bot.useOn(itemID, getPlayerID())
			return EXHAUST
		end
		return PAUSE
	end)
end
