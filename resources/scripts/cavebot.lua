-- The bot's cave walk: goes round the minimap's waypoints, one after the other, and
-- on the way eats, opens the bodies of the creatures the player killed and takes
-- their loot.
-- args: 1 check bodies, 2 move to bodies, 3 eat food, 4 take loot ("1" on), 5 the
-- loot bag's container index, 6 the food and 7 the loot, each a list of item ids
-- joined by blanks.
--
-- A creature the player attacked that leaves the world with its health gone or out of
-- sight leaves a body where it was last seen: a container on the top of that square.
-- With "check bodies" the bot opens such a body once the player stands next to it (with
-- "move to bodies" it walks there first; without, a body out of reach is left). With
-- "take loot" the listed items go, one at a time, into the loot bag, and the body is
-- closed when nothing listed is left in it; without, it stays open for the player.
-- While the player attacks, the bot does not walk on.

dofile("scripts/botlib.lua")

local PAUSE = 300          -- between two looks, in ms
local ACTED = 600          -- after a request that the server answers, in ms
local MEAL_PERIOD = 60000  -- between two meals
local MEAL_RETRY = 10000   -- after a look for food that found none
local OPEN_WAIT = 3000     -- how long a body may take to open

CaveBot = {}

function CaveBot.new(args)
	return {
		checkBody = (args[1] == "1"),
		moveToBody = (args[2] == "1"),
		eatFood = (args[3] == "1"),
		takeLoot = (args[4] == "1"),
		lootBag = tonumber(args[5]) or 0,
		food = bot.itemSet(args[6]),
		loot = bot.itemSet(args[7]),
		nextWaypoint = 0,
		nextMeal = 0,
		bodies = {},
	}
end

-- Notes where the creature under attack is; once the attack on it ends because it
-- left the world dead or unseen, its last square may hold its body.
local function watchTarget(self)
	local target = getPlayerAttackID()
	if self.target and self.target ~= target then
		local gone = (getCreaturePosition(self.target).x == 0)
		if self.checkBody and (gone or getCreatureHealth(self.target) == 0) then
			table.insert(self.bodies, self.targetPos)
		end
		self.target = nil
	end
	if target ~= 0 then
		local pos = getCreaturePosition(target)
		if pos.x ~= 0 then
			self.target = target
			self.targetPos = pos
		end
	end
end

local function eat(self, now)
	if not self.eatFood or now < self.nextMeal then return false end
	local item, pos = bot.findCarried(self.food)
	if not item then
		self.nextMeal = now + MEAL_RETRY
		return false
	end
	doUseThing(pos, item.id, 0)
	self.nextMeal = now + MEAL_PERIOD
	return true
end

-- The next body: opened when the player stands next to it, walked to or left.
local function visitBody(self, now)
	local pos = self.bodies[1]
	local body = getTopDownItem(pos)
	if body.id == 0 or isContainer(body.id) == 0 then
		table.remove(self.bodies, 1)
		return PAUSE
	end
	local distance = bot.distance(getPlayerPosition(), pos)
	if distance and distance <= 1 then
		local index = bot.freeContainerIndex()
		table.remove(self.bodies, 1)
		if index then
			doUseThing(pos, body.id, body.stack, index)
			self.opened = { index = index, since = now }
		end
		return ACTED
	end
	if not (self.moveToBody and distance and bot.stepTowards(pos)) then
		table.remove(self.bodies, 1)
	end
	return PAUSE
end

-- The body just opened: one listed item at a time into the loot bag, then closed.
local function lootBody(self, now)
	local index = self.opened.index
	if not bot.isOpen(index) then
		if now - self.opened.since > OPEN_WAIT then self.opened = nil end
		return PAUSE
	end
	if not self.takeLoot then
		self.opened = nil
		return PAUSE
	end
	-- A move the server refuses leaves the item where it was: no more tries than the
	-- body held items when it opened.
	if not self.opened.moves then self.opened.moves = containerGetSize(index) end
	local bag = self.lootBag
	local room = self.opened.moves > 0 and bag ~= index and bot.isOpen(bag) and
		containerGetSize(bag) < containerGetPlaces(bag)
	if room then
		-- From the last slot: the server closes the gap a taken item leaves.
		for slot = containerGetSize(index) - 1, 0, -1 do
			local item = containerGetItem(index, slot)
			if item.id ~= 0 and self.loot[item.id] then
				-- Into the bag's first free slot, so that it never lands in a bag inside it.
				doMoveThing(bot.containerPosition(index, slot), item.id, 0,
					bot.containerPosition(bag, containerGetSize(bag)), math.max(item.count, 1))
				self.opened.moves = self.opened.moves - 1
				return ACTED
			end
		end
	end
	doContainerClose(index)
	self.opened = nil
	return ACTED
end

local function walkWaypoints(self)
	local count = getWaypointsSize()
	if count == 0 then return PAUSE end
	if self.nextWaypoint >= count then self.nextWaypoint = 0 end
	local waypoint = getWaypoint(self.nextWaypoint)
	if bot.samePosition(getPlayerPosition(), waypoint.pos) or not bot.stepTowards(waypoint.pos) then
		-- There, or no way there: on to the next one.
		self.nextWaypoint = self.nextWaypoint + 1
	end
	return PAUSE
end

-- One look at the world and at most one request; gives the pause before the next.
function CaveBot.step(self, now)
	watchTarget(self)
	if eat(self, now) then return ACTED end
	if self.opened then return lootBody(self, now) end
	if #self.bodies > 0 then return visitBody(self, now) end
	if getPlayerAttackID() ~= 0 then return PAUSE end
	return walkWaypoints(self)
end

function main(args)
	local self = CaveBot.new(args)
	bot.loop(function(now) return CaveBot.step(self, now) end)
end
