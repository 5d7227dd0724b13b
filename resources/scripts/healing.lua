-- The bot's healing: says the healing words, or uses the healing item, while the
-- player's health (or a friend's) is below its threshold.
-- args: 1 the player's threshold in percent (0: the player is not looked after),
-- 2 the friends' threshold (0: friends are not looked after), 3 the item id and
-- 4 its sub type (0: no item), 5 the words for the player, 6 the words for a friend.

dofile("scripts/botlib.lua")

local PAUSE = 200        -- between two looks at the health, in ms
local EXHAUST = 1000     -- after a spell or an item, in ms

function main(args)
	local minSelf = tonumber(args[1]) or 0
	local minFriend = tonumber(args[2]) or 0
	local itemID = tonumber(args[3]) or 0
	local selfWords = args[5] or ""
	local friendWords = args[6] or ""

	bot.loop(function()
		local health = getPlayerHealthP()
		if minSelf > 0 and health > 0 and health < minSelf then
			if selfWords ~= "" then
				bot.say(selfWords)
				return EXHAUST
			elseif itemID ~= 0 then
				bot.useOn(itemID, getPlayerID())
				return EXHAUST
			end
		elseif minFriend > 0 then
			local friends = getBotFriends()
			for _, id in ipairs(getPlayerBattle() or {}) do
				local name = getCreatureName(id)
				local friendHealth = getCreatureHealth(id)
				if bot.isListed(name, friends) and friendHealth > 0 and friendHealth < minFriend then
					if friendWords ~= "" then
						bot.say(friendWords .. ' "' .. name .. '"')
						return EXHAUST
					elseif itemID ~= 0 then
						bot.useOn(itemID, id)
						return EXHAUST
					end
					break
				end
			end
		end
		return PAUSE
	end)
end
