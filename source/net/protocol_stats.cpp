// The player's own numbers and timers: statistics, skills, condition icons, the end of
// an attack and the spell cooldowns.

#include "net/protocol.h"

#include <algorithm>

#include "core/allocator.h"
#include "core/text.h"
#include "game/cooldowns.h"
#include "game/game.h"
#include "game/status.h"
#include "net/protocol840.h"
#include "net/protocol860.h"
#include "net/protocol870.h"
#include "net/protocol910.h"
#include "world/player.h"

// Reads one field order for all the layouts, with branches where a layout has wider or extra
// fields. Nothing reaches the player until StorePlayerStats has checked the reader, so the fields
// can be read without a check at each one.
void Protocol::ReadPlayerStats(NetworkMessage* msg, StatsLayout layout, std::string function) {
	PacketReader r(msg);
	Statistics read;
	read.health = r.U16();
	read.maxHealth = r.U16();
	// STATS_822 sends whole units in two bytes; the others send hundredths in four, so 45050
	// becomes 450.5.
	if (layout == STATS_822)
		read.capacity = (double)r.U16();
	else
		read.capacity = (double)r.U32() / 100.0;
	if (layout == STATS_910)
		r.U32();
	// An eight-byte experience keeps its low half.
	read.experience = (layout == STATS_870 || layout == STATS_910 ? r.U64() : r.U32());
	read.level = r.U16();
	read.level_p = r.U8();
	read.mana = r.U16();
	read.maxMana = r.U16();
	read.magicLevel = r.U8();
	// The extra byte sits between the two magic level fields; left unread, it would be taken for
	// magicLevel_p and shift all that follows.
	if (layout == STATS_910)
		r.U8();
	read.magicLevel_p = r.U8();
	read.soul = r.U8();
	read.stamina = r.U16();
	// The values aren't kept, but reading them makes a packet that lacks them count as too short.
	if (layout == STATS_910) {
		r.U16();
		r.U16();
	}
	StorePlayerStats(r, function, read, false);
}

// Statistics and skills arrive in separate packets but share one object, so each packet must keep
// the other's half. With skills set, the player's current numbers are the base and the seven
// skills come from read; without it, read is the base and the skills come from the player.
void Protocol::StorePlayerStats(PacketReader& r, const std::string& function, const Statistics& read, bool skills) {
	// Checked before the player is touched, so a packet cut short leaves the old numbers in place.
	if (TooShort(r, function))
		return;
	Player* player = game->GetPlayer();
	if (!player)
		return;
	Statistics* stats = player->GetStatistics();
	Statistics next = (skills ? *stats : read);
	// The source of the skills is the opposite of the base chosen above: the packet for a skills
	// packet, the player for a statistics packet.
	const Statistics& from = (skills ? read : *stats);
	std::copy(from.skill, from.skill + 7, next.skill);
	std::copy(from.skill_p, from.skill_p + 7, next.skill_p);
	*stats = next;
}

void Protocol::ParsePlayerStats(NetworkMessage* msg) {
	ReadPlayerStats(msg, STATS_822, "Protocol::ParsePlayerStats()");
}

void Protocol840::ParsePlayerStats(NetworkMessage* msg) {
	ReadPlayerStats(msg, STATS_840, "Protocol840::ParsePlayerStats()");
}

void Protocol870::ParsePlayerStats(NetworkMessage* msg) {
	ReadPlayerStats(msg, STATS_870, "Protocol870::ParsePlayerStats()");
}

void Protocol910::ParsePlayerStats(NetworkMessage* msg) {
	ReadPlayerStats(msg, STATS_910, "Protocol910::ParsePlayerStats()");
}

// Seven skills take 14 bytes, or 21 with threeBytes. Only the skill fields of read are filled,
// which is why true is passed to StorePlayerStats.
void Protocol::ReadPlayerSkills(NetworkMessage* msg, bool threeBytes, std::string function) {
	PacketReader r(msg);
	Statistics read;
	for (int i = 0; i < 7; i++) {
		read.skill[i] = r.U8();
		// The middle byte is dropped, but must be read to reach skill_p.
		if (threeBytes)
			r.U8();
		read.skill_p[i] = r.U8();
	}
	StorePlayerStats(r, function, read, true);
}

void Protocol::ParsePlayerSkills(NetworkMessage* msg) {
	ReadPlayerSkills(msg, false, "Protocol::ParsePlayerSkills()");
}

void Protocol910::ParsePlayerSkills(NetworkMessage* msg) {
	ReadPlayerSkills(msg, true, "Protocol910::ParsePlayerSkills()");
}

void Protocol::ParsePlayerIcons(NetworkMessage* msg) {
	PacketReader r(msg);
	uint16_t icons = r.U16();
	if (TooShort(r, "Protocol::ParsePlayerIcons()"))
		return;
	Status* status = game->GetStatus();
	if (status) {
		status->SetIcons(icons);
		status->UpdateContainer();
	}
}

// Shared by both forms of ParseCancelAttack. It clears the walking state and target position along
// with the attack id; without a player it changes none of them.
void Protocol::EndAttack() {
	Player* player = game->GetPlayer();
	if (!player)
		return;
	Player::SetAttackID(0);
	Player::walking = false;
	Player::requestStop = false;
	player->SetTargetPos(Position(0, 0, 0));
}

void Protocol::ParseCancelAttack(NetworkMessage*) {
	EndAttack();
}

void Protocol860::ParseCancelAttack(NetworkMessage* msg) {
	// The creature's id is read and not used: there is one attack target.
	if (IgnoreFields(msg, "d", "Protocol860::ParseCancelAttack()"))
		EndAttack();
}

// These versions send no cooldowns.
void Protocol::ParseSpellCooldown(NetworkMessage*) { }
void Protocol::ParseSpellGroupCooldown(NetworkMessage*) { }

void Protocol870::ParseSpellCooldown(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t spell = r.U8();
	uint32_t period = r.U32();
	if (TooShort(r, "Protocol870::ParseSpellCooldown()"))
		return;
	Cooldowns* cooldowns = game->GetCooldowns();
	if (!cooldowns)
		return;
	// Made only after the last early return, so no path leaves it without an owner; AddCooldown
	// then files it under the spell's number.
	Cooldown* cooldown = new(M_PLACE) Cooldown();
	cooldown->Cast(period);
	cooldown->SetComment(Text::GetText("COMMENT_0", Game::options.language) + " " + std::to_string((int)spell));
	cooldowns->AddCooldown(spell, cooldown);
	cooldowns->UpdateContainerSpell();
}

void Protocol870::ParseSpellGroupCooldown(NetworkMessage* msg) {
	PacketReader r(msg);
	uint8_t group = r.U8();
	uint32_t period = r.U32();
	if (TooShort(r, "Protocol870::ParseSpellGroupCooldown()"))
		return;
	Cooldowns* cooldowns = game->GetCooldowns();
	if (!cooldowns)
		return;
	// Unlike a spell, a group gets no new object: its existing cooldown is started again, and a
	// group without one is passed over.
	Cooldown* cooldown = cooldowns->GetGroupCooldown(group);
	if (cooldown)
		cooldown->Cast(period);
	cooldowns->UpdateContainerGroup();
}
