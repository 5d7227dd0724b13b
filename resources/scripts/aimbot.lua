-- The bot's aim: while the player attacks a creature, says the offensive words or
-- shoots the item at it; with auto targeting, attacks the first enemy in view when
-- the player attacks nobody.
-- args: 1 auto targeting ("1" on), 2 the item id, 3 its sub type, 4 the words.

local PAUSE = 200
local EXHAUST = 2000

local function send(fields)
	local msg = newNetworkMessage()
	if msg == 0 then return end
	for _, field in ipairs(fields) do
		addNetworkMessageData(msg, field[1], field[2])
	end
	sendNetworkMessage(msg)
	deleteNetworkMessage(msg)
end

local function isEnemy(name, enemies)
	for _, enemy in ipairs(enemies) do
		if enemy == name then return true end
	end
	return false
end

function main(args)
	local autoTargeting = (args[1] == "1")
	local itemID = tonumber(args[2]) or 0
	local words = args[4] or ""

	while hasFlag(LUAFLAG_QUIT) == 0 do
		local target = getPlayerAttackID()
		if target == 0 and autoTargeting then
			local enemies = getBotEnemies()
			for _, id in ipairs(getPlayerBattle() or {}) do
				if isEnemy(getCreatureName(id), enemies) then
					send({ { "uint8", 0xA1 }, { "uint32", id } })
					break
				end
			end
			sleep(PAUSE)
		elseif target ~= 0 and (words ~= "" or itemID ~= 0) then
			if words ~= "" then
				if doPlayerSay then doPlayerSay(words)
				else send({ { "uint8", 0x96 }, { "uint8", 1 }, { "string", words } }) end
			else
				send({ { "uint8", 0x84 }, { "uint16", 0xFFFF }, { "uint16", 0 }, { "uint8", 0 },
					{ "uint16", itemID }, { "uint8", 0 }, { "uint32", target } })
			end
			sleep(EXHAUST)
		else
			sleep(PAUSE)
		end
	end
end
