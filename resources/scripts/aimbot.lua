-- The bot's aim: while the player attacks a creature, says the offensive words or
-- shoots the item at it; with auto targeting, attacks the first enemy in view when
-- the player attacks nobody.
-- args: 1 auto targeting ("1" on), 2 the item id, 3 its sub type, 4 the words.

dofile("scripts/botlib.lua")

local PAUSE = 200
local EXHAUST = 2000

function main(args)
	local autoTargeting = (args[1] == "1")
	local itemID = tonumber(args[2]) or 0
	local words = args[4] or ""

	bot.loop(function()
		local target = getPlayerAttackID()
		if target == 0 then
			if autoTargeting then
				local enemies = getBotEnemies()
				for _, id in ipairs(getPlayerBattle() or {}) do
					if bot.isListed(getCreatureName(id), enemies) then
						doPlayerAttack(id)
						break
					end
				end
			end
			return PAUSE
		end
		if words ~= "" then
			bot.say(words)
		elseif itemID ~= 0 then
			bot.useOn(itemID, target)
		else
			return PAUSE
		end
		return EXHAUST
	end)
end
