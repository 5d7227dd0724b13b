-- The bot's healing: says the healing words, or uses the healing item, while the
-- player's health (or a friend's) is below its threshold.
-- args: 1 the player's threshold in percent (0: the player is not looked after),
-- 2 the friends' threshold (0: friends are not looked after), 3 the item id and
-- 4 its sub type (0: no item), 5 the words for the player, 6 the words for a friend.

local PAUSE = 200        -- between two looks at the health, in ms
local EXHAUST = 1000     -- after a spell or an item, in ms

local function send(fields)
	local msg = newNetworkMessage()
	if msg == 0 then return end
	for _, field in ipairs(fields) do
		addNetworkMessageData(msg, field[1], field[2])
	end
	sendNetworkMessage(msg)
	deleteNetworkMessage(msg)
end

local function say(words)
	if doPlayerSay then
		doPlayerSay(words)
	else
		-- The "say" class has the code 1 in every version.
		send({ { "uint8", 0x96 }, { "uint8", 1 }, { "string", words } })
	end
end

-- Uses the item on a creature, from wherever the player carries it.
local function useOn(itemID, creatureID)
	send({ { "uint8", 0x84 }, { "uint16", 0xFFFF }, { "uint16", 0 }, { "uint8", 0 },
		{ "uint16", itemID }, { "uint8", 0 }, { "uint32", creatureID } })
end

local function isFriend(name, friends)
	for _, friend in ipairs(friends) do
		if friend == name then return true end
	end
	return false
end

function main(args)
	local minSelf = tonumber(args[1]) or 0
	local minFriend = tonumber(args[2]) or 0
	local itemID = tonumber(args[3]) or 0
	local selfWords = args[5] or ""
	local friendWords = args[6] or ""

	while hasFlag(LUAFLAG_QUIT) == 0 do
		local acted = false
		local health = getPlayerHealthP()
		if minSelf > 0 and health > 0 and health < minSelf then
			if selfWords ~= "" then
				say(selfWords)
				acted = true
			elseif itemID ~= 0 then
				useOn(itemID, getPlayerID())
				acted = true
			end
		elseif minFriend > 0 then
			local friends = getBotFriends()
			for _, id in ipairs(getPlayerBattle() or {}) do
				local name = getCreatureName(id)
				local friendHealth = getCreatureHealth(id)
				if isFriend(name, friends) and friendHealth > 0 and friendHealth < minFriend then
					if friendWords ~= "" then
						say(friendWords .. ' "' .. name .. '"')
						acted = true
					elseif itemID ~= 0 then
						useOn(itemID, id)
						acted = true
					end
					break
				end
			end
		end
		sleep(acted and EXHAUST or PAUSE)
	end
end
