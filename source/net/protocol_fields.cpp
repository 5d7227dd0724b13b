// The readers of fields that many packets share: the checked reads of an untrusted packet,
// positions, outfits and the fields of packets that the game reads and ignores on purpose.

#include "net/protocol.h"

#include "core/logger.h"
#include "world/outfit.h"

// ---- Reading an untrusted packet ----

uint32_t PacketReader::U64() {
	return (Need(8) ? (uint32_t)msg->GetU64() : 0);
}

std::string PacketReader::String() {
	if (!Need(2))
		return "";
	// The length is looked at before the message reads the text, so that a length beyond the
	// frame marks the packet short rather than reading past it.
	uint16_t length = msg->GetU16();
	if (Left() < length) {
		shortPacket = true;
		return "";
	}
	std::string text((const char*)msg->GetBuffer() + msg->GetReadPos(), length);
	msg->Skip(length);
	return text;
}

void PacketReader::Text(const char*& text, uint16_t& length) {
	text = NULL;
	length = 0;
	if (!Need(2))
		return;
	uint16_t size = msg->GetU16();
	if (Left() < size) {
		shortPacket = true;
		return;
	}
	text = (const char*)msg->GetBuffer() + msg->GetReadPos();
	length = size;
	msg->Skip(size);
}

void PacketReader::Skip(uint32_t bytes) {
	if (Need(bytes))
		msg->Skip((uint16_t)bytes);
}

// ---- Fields read and ignored on purpose ----

// The group of a layout that starts at pos: the index just past its closing bracket.
static size_t GroupEnd(const std::string& layout, size_t pos) {
	int depth = 0;
	for (size_t i = pos; i < layout.size(); i++) {
		if (layout[i] == '(')
			depth++;
		else if (layout[i] == ')' && --depth == 0)
			return i + 1;
	}
	return layout.size();
}

static void ReadLayout(PacketReader& r, const std::string& layout) {
	for (size_t i = 0; i < layout.size() && !r.Short(); i++) {
		char field = layout[i];
		if ((field == 'b' || field == 'w') && i + 1 < layout.size() && layout[i + 1] == '(') {
			uint32_t count = (field == 'b' ? r.U8() : r.U16());
			size_t end = GroupEnd(layout, i + 1);
			std::string group = layout.substr(i + 2, end - i - 3);
			for (uint32_t n = 0; n < count && !r.Short(); n++)
				ReadLayout(r, group);
			i = end - 1;
			continue;
		}
		switch (field) {
			case 'b': r.U8(); break;
			case 'w': r.U16(); break;
			case 'd': r.U32(); break;
			case 'q': r.U64(); break;
			case 's': r.String(); break;
			case 'p': r.U16(); r.U16(); r.U8(); break;
		}
	}
}

bool Protocol::IgnoreFields(NetworkMessage* msg, std::string layout, std::string function) {
	PacketReader r(msg);
	ReadLayout(r, layout);
	if (TooShort(r, function))
		return false;
	return true;
}

// ---- Positions and outfits ----

void Protocol::GetPosition(NetworkMessage* msg, Position& pos) {
	PacketReader r(msg);
	uint16_t x = r.U16();
	uint16_t y = r.U16();
	uint8_t z = r.U8();
	if (TooShort(r, "Protocol::GetPosition()"))
		return;
	pos = Position(x, y, z);
}

void Protocol::ReadOutfit(NetworkMessage* msg, Outfit* outfit, bool mount, const char* function) {
	if (!outfit) {
		Logger::AddLog(function, "Outfit pointer is NULL!", LOG_WARNING);
		return;
	}
	PacketReader r(msg);
	Outfit read = *outfit;
	read.lookType = r.U16();
	if (read.lookType != 0) {
		read.lookHead = r.U8();
		read.lookBody = r.U8();
		read.lookLegs = r.U8();
		read.lookFeet = r.U8();
		read.lookAddons = r.U8();
	}
	else
		read.lookTypeEx = r.U16();
	read.lookMount = (mount ? r.U16() : 0);
	if (TooShort(r, function))
		return;
	*outfit = read;
}

void Protocol::GetOutfit(NetworkMessage* msg, Outfit* outfit) {
	ReadOutfit(msg, outfit, false, "Protocol::GetOutfit()");
}
