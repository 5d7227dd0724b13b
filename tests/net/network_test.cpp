#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmp.h>

#include "core/allocator.h"
#include "net/network.h"
#include "net/rsa.h"
#include "support/log_capture.h"
#include "support/login_key.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Adler-32 as the definition has it: both sums reduced after every byte.
uint32_t ReferenceAdler(const Bytes& data) {
	uint32_t a = 1, b = 0;
	for (unsigned char c : data) {
		a = (a + c) % 65521;
		b = (b + a) % 65521;
	}
	return (b << 16) | a;
}

// The cipher of its authors, one 64-bit block as two words.
void ReferenceXTEADecipher(uint32_t v[2], const uint32_t key[4]) {
	uint32_t v0 = v[0], v1 = v[1], delta = 0x9E3779B9, sum = delta * 32;
	for (unsigned int i = 0; i < 32; i++) {
		v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
		sum -= delta;
		v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
	}
	v[0] = v0;
	v[1] = v1;
}

void ReferenceXTEAEncipher(uint32_t v[2], const uint32_t key[4]) {
	uint32_t v0 = v[0], v1 = v[1], sum = 0, delta = 0x9E3779B9;
	for (unsigned int i = 0; i < 32; i++) {
		v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
		sum += delta;
		v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
	}
	v[0] = v0;
	v[1] = v1;
}

uint32_t LE32(const unsigned char* p) {
	return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void PutLE32(unsigned char* p, uint32_t v) {
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(v >> (8 * i));
}

void XTEABytes(Bytes& data, size_t from, const uint32_t key[4], bool encipher) {
	for (size_t pos = from; pos + 8 <= data.size(); pos += 8) {
		uint32_t v[2] = { LE32(&data[pos]), LE32(&data[pos + 4]) };
		if (encipher)
			ReferenceXTEAEncipher(v, key);
		else
			ReferenceXTEADecipher(v, key);
		PutLE32(&data[pos], v[0]);
		PutLE32(&data[pos + 4], v[1]);
	}
}

// A server frame as the client expects it, built by the test's own reference code.
Bytes ServerFrame(uint16_t version, const Bytes& body, const uint32_t key[4]) {
	Bytes inner;
	inner.push_back((unsigned char)(body.size() & 0xFF));
	inner.push_back((unsigned char)(body.size() >> 8));
	inner.insert(inner.end(), body.begin(), body.end());
	while (inner.size() % 8 != 0)
		inner.push_back(0x33);
	XTEABytes(inner, 0, key, true);

	Bytes frame;
	uint16_t outer = (uint16_t)(inner.size() + (version > 822 ? 4 : 0));
	frame.push_back((unsigned char)(outer & 0xFF));
	frame.push_back((unsigned char)(outer >> 8));
	if (version > 822) {
		unsigned char sum[4];
		PutLE32(sum, ReferenceAdler(inner));
		frame.insert(frame.end(), sum, sum + 4);
	}
	frame.insert(frame.end(), inner.begin(), inner.end());
	return frame;
}

// A one-connection TCP peer on the loopback interface; the test gives it what to do.
class Peer {
public:
	explicit Peer(std::function<void(int)> script) {
		listener = socket(AF_INET, SOCK_STREAM, 0);
		int one = 1;
		setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
		sockaddr_in addr;
		memset(&addr, 0, sizeof(addr));
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		addr.sin_port = 0;
		if (bind(listener, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(listener, 4) != 0)
			return;
		socklen_t len = sizeof(addr);
		getsockname(listener, (sockaddr*)&addr, &len);
		port = std::to_string(ntohs(addr.sin_port));
		worker = std::thread([this, script]() {
			// A busy machine may run this thread only after the test has connected, written
			// and left its scope: a connection already queued is served even then, and only a
			// peer that nobody reached gives up when told to.
			for (;;) {
				bool last = closing.load();
				pollfd p = { listener, POLLIN, 0 };
				if (poll(&p, 1, last ? 0 : 50) == 1)
					break;
				if (last)
					return;
			}
			int fd = accept(listener, NULL, NULL);
			if (fd < 0)
				return;
			script(fd);
			close(fd);
		});
	}

	~Peer() {
		closing = true;
		if (worker.joinable())
			worker.join();
		close(listener);
	}

	std::string port;

private:
	int listener;
	std::atomic<bool> closing { false };
	std::thread worker;
};

Bytes ReadExactly(int fd, size_t size) {
	Bytes data(size);
	size_t done = 0;
	while (done < size) {
		ssize_t n = read(fd, &data[done], size - done);
		if (n <= 0)
			break;
		done += (size_t)n;
	}
	data.resize(done);
	return data;
}

void WriteAll(int fd, const Bytes& data) {
	size_t done = 0;
	while (done < data.size()) {
		ssize_t n = write(fd, &data[done], data.size() - done);
		if (n <= 0)
			return;
		done += (size_t)n;
	}
}

// Reads one frame of the client: the outer length and what follows it.
Bytes ReadFrame(int fd) {
	Bytes head = ReadExactly(fd, 2);
	if (head.size() != 2)
		return head;
	Bytes rest = ReadExactly(fd, head[0] | (head[1] << 8));
	head.insert(head.end(), rest.begin(), rest.end());
	return head;
}

Bytes Contents(NetworkMessage& msg) {
	return Bytes(msg.GetBuffer(), msg.GetBuffer() + msg.GetSize());
}

const uint32_t testKey[4] = { 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210 };

}

TEST(NetworkMessageTest, AdlerChecksumMatchesTheDefinition) {
	const char* text = "Wikipedia";
	EXPECT_EQ(NetworkMessage::adlerChecksum((const unsigned char*)text, 9), 0x11E60398u);
	EXPECT_EQ(NetworkMessage::adlerChecksum((const unsigned char*)text, 0), 1u);
	EXPECT_EQ(NetworkMessage::adlerChecksum((const unsigned char*)text, -1), 0u);

	// Long runs of high bytes check the delayed reduction of both sums.
	for (size_t size : { 5551u, 5552u, 5553u, 11104u, 65535u }) {
		Bytes data(size, 0xFF);
		for (size_t i = 0; i < size; i += 7)
			data[i] = (unsigned char)(i * 31);
		EXPECT_EQ(NetworkMessage::adlerChecksum(&data[0], (int)size), ReferenceAdler(data)) << size;
	}
}

TEST(NetworkMessageTest, WritesAndReadsEveryFieldLittleEndian) {
	NetworkMessage msg(860);
	msg.AddU8(0xAB);
	msg.AddU16(0x1234);
	msg.AddU32(0xDEADBEEF);
	msg.AddU64(5);
	msg.AddString("hello");
	msg.AddString("");

	const Bytes expected = { 0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 5, 0, 0, 0, 0, 0, 0, 0,
		5, 0, 'h', 'e', 'l', 'l', 'o', 0, 0 };
	EXPECT_EQ(Contents(msg), expected);

	EXPECT_EQ(msg.GetU8(), 0xAB);
	EXPECT_EQ(msg.GetU16(), 0x1234);
	EXPECT_EQ(msg.GetU32(), 0xDEADBEEFu);
	EXPECT_EQ(msg.GetU64(), 5u);
	EXPECT_EQ(msg.GetReadPos(), 15u);
	EXPECT_EQ(msg.GetString(), "hello");
	EXPECT_FALSE(msg.EndOfPacket());
	EXPECT_EQ(msg.GetString(), "");
	EXPECT_TRUE(msg.EndOfPacket());
	EXPECT_FALSE(msg.IsCorrupt());

	NetworkMessage empty(822);
	EXPECT_TRUE(empty.EndOfPacket());
}

TEST(NetworkMessageTest, ShortReadsReturnNothingAndKeepThePosition) {
	struct Case {
		Bytes bytes;
		std::function<bool(NetworkMessage&)> read;
		const char* logged;
		uint32_t readPosAfter;
	} cases[] = {
		{ {}, [](NetworkMessage& m) { return m.GetU8() == 0; }, "[NetworkMessage::GetU8()] End of buffer!", 0 },
		{ { 1 }, [](NetworkMessage& m) { return m.GetU16() == 0; }, "[NetworkMessage::GetU16()] End of buffer!", 0 },
		{ { 1, 2, 3 }, [](NetworkMessage& m) { return m.GetU32() == 0; }, "[NetworkMessage::GetU32()] End of buffer!", 0 },
		{ { 1, 2, 3, 4, 5, 6, 7 }, [](NetworkMessage& m) { return m.GetU64() == 0; }, "[NetworkMessage::GetU64()] End of buffer!", 0 },
		{ { 1 }, [](NetworkMessage& m) { return m.GetString().empty(); }, "[NetworkMessage::GetString()] End of buffer (1)!", 0 },
		// The length field promises ten bytes where three are left.
		{ { 10, 0, 'a', 'b', 'c' }, [](NetworkMessage& m) { return m.GetString().empty(); }, "[NetworkMessage::GetString()] End of buffer (2)!", 2 },
		{ { 1, 2 }, [](NetworkMessage& m) { m.Skip(3); return true; }, "[NetworkMessage::Skip()] End of buffer!", 0 },
	};

	for (const Case& c : cases) {
		LogCapture log;
		NetworkMessage msg(860);
		for (unsigned char b : c.bytes)
			msg.AddU8(b);
		EXPECT_TRUE(c.read(msg)) << c.logged;
		EXPECT_EQ(msg.GetReadPos(), c.readPosAfter) << c.logged;
		EXPECT_TRUE(msg.IsCorrupt()) << c.logged;
		EXPECT_EQ(log.Count(c.logged), 1) << log.Text();
	}

	// A read that fits right up to the end is no error.
	NetworkMessage exact(860);
	exact.AddU16(7);
	exact.Skip(1);
	exact.Skip(1);
	EXPECT_TRUE(exact.EndOfPacket());
	EXPECT_FALSE(exact.IsCorrupt());
}

TEST(NetworkMessageTest, BuildingPastTheBufferDropsThePacket) {
	LogCapture log;
	NetworkMessage msg(860, testKey);
	std::string big(60000, 'x');
	msg.AddString(big);
	EXPECT_FALSE(msg.IsCorrupt());
	msg.AddString(big);
	EXPECT_TRUE(msg.IsCorrupt());
	EXPECT_EQ(msg.GetSize(), 60002u);
	for (int i = 0; i < 6000; i++)
		msg.AddU32(0xFFFFFFFF);
	EXPECT_LE(msg.GetSize(), NetworkMessage::bufferSize - 8);

	// The damaged packet is framed but never written.
	std::atomic<size_t> received(0);
	{
		Peer peer([&](int fd) {
			char buffer[4096];
			ssize_t n;
			while ((n = read(fd, buffer, sizeof(buffer))) > 0)
				received += (size_t)n;
		});
		Client client;
		ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));
		msg.SendMessageA(client, false);
		client.doClose();
	}
	EXPECT_EQ(received.load(), 0u);
	EXPECT_GE(log.Count("Message not sent!"), 1);
}

TEST(NetworkMessageTest, CloneCopiesTheRestWithoutMovingTheReader) {
	NetworkMessage msg(910, testKey);
	msg.AddU8(1);
	msg.AddU16(0x0302);
	msg.AddString("ab");
	msg.GetU8();

	NetworkMessage* copy = msg.Clone(3);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(msg.GetReadPos(), 1u);
	EXPECT_EQ(copy->GetVersion(), 910);
	EXPECT_EQ(copy->GetSize(), 3u);
	EXPECT_EQ(copy->GetU16(), 0x0302);
	EXPECT_EQ(copy->GetU8(), 2);
	EXPECT_TRUE(copy->EndOfPacket());
	delete_debug(copy, M_PLACE);

	LogCapture log;
	EXPECT_EQ(msg.Clone(7), nullptr);
	EXPECT_EQ(log.Count("[NetworkMessage::Clone()]"), 1);
}

// A game packet on the wire, as a server unpacks it with code of its own.
TEST(NetworkMessageTest, GamePacketFramesAsTheServerReadsIt) {
	struct Case {
		uint16_t version;
		Bytes body;
		size_t wireSize;
	} cases[] = {
		{ 860, { 0x14 }, 14 },                       // 2 + 4 + 8
		{ 822, { 0x14 }, 10 },                       // no checksum
		{ 910, { 1, 2, 3, 4, 5, 6 }, 14 },           // 2 + 6 fill one block exactly
		{ 870, { 9, 8, 7, 6, 5, 4, 3 }, 22 },        // 9 bytes take two blocks
	};

	for (const Case& c : cases) {
		Bytes wire;
		{
			Peer peer([&](int fd) { wire = ReadFrame(fd); });
			Client client;
			ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));
			NetworkMessage msg(c.version, testKey);
			for (unsigned char b : c.body)
				msg.AddU8(b);
			msg.SendMessageA(client, false);
		}
		ASSERT_EQ(wire.size(), c.wireSize) << c.version;
		EXPECT_EQ((size_t)(wire[0] | (wire[1] << 8)), c.wireSize - 2);

		size_t encrypted = 2;
		if (c.version > 822) {
			Bytes part(wire.begin() + 6, wire.end());
			EXPECT_EQ(LE32(&wire[2]), ReferenceAdler(part)) << c.version;
			encrypted = 6;
		}
		XTEABytes(wire, encrypted, testKey, false);
		EXPECT_EQ((size_t)(wire[encrypted] | (wire[encrypted + 1] << 8)), c.body.size());
		Bytes body(wire.begin() + encrypted + 2, wire.begin() + encrypted + 2 + c.body.size());
		EXPECT_EQ(body, c.body);
		for (size_t i = encrypted + 2 + c.body.size(); i < wire.size(); i++)
			EXPECT_EQ(wire[i], 0x33) << c.version << " padding at " << i;
	}
}

TEST(NetworkMessageTest, LoginPacketHasNoInnerLengthNorEncryption) {
	for (uint16_t version : { 822, 840 }) {
		Bytes wire;
		{
			Peer peer([&](int fd) { wire = ReadFrame(fd); });
			Client client;
			ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));
			NetworkMessage msg(version);
			msg.AddU8(0x01);
			msg.AddU16(100);
			msg.AddU16(version);
			msg.SendMessageA(client, true);
		}
		const Bytes body = { 0x01, 100, 0, (unsigned char)(version & 0xFF), (unsigned char)(version >> 8) };
		Bytes expected = { (unsigned char)(version > 822 ? 9 : 5), 0 };
		if (version > 822) {
			unsigned char sum[4];
			PutLE32(sum, ReferenceAdler(body));
			expected.insert(expected.end(), sum, sum + 4);
		}
		expected.insert(expected.end(), body.begin(), body.end());
		EXPECT_EQ(wire, expected) << version;
	}
}

// Frames written the way a server writes them come out as their bodies.
TEST(NetworkMessageTest, ReceivesServerFramesOfEveryLayout) {
	const Bytes body = { 0x0A, 0x10, 0x00, 0x00, 0x00, 0x32, 0x00, 0x03, 0x00, 'a', 'b', 'c' };
	for (uint16_t version : { 822, 840, 910 }) {
		Peer peer([&](int fd) {
			WriteAll(fd, ServerFrame(version, body, testKey));
			WriteAll(fd, ServerFrame(version, { 0x1E }, testKey));
			ReadExactly(fd, 1);
		});
		Client client;
		ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));

		NetworkMessage msg(version, testKey);
		msg.Reset();
		ASSERT_TRUE(msg.ReceiveMessage(client)) << version;
		EXPECT_EQ(Contents(msg), body) << version;
		EXPECT_EQ(msg.GetU8(), 0x0A);
		EXPECT_EQ(msg.GetU32(), 16u);
		EXPECT_EQ(msg.GetU16(), 50);
		EXPECT_EQ(msg.GetString(), "abc");
		EXPECT_TRUE(msg.EndOfPacket());

		msg.Reset();
		ASSERT_TRUE(msg.ReceiveMessage(client));
		EXPECT_EQ(msg.GetSize(), 1u);
		EXPECT_EQ(msg.GetU8(), 0x1E);
		client.doClose();
	}
}

// Client and server frames share their layout: a frame echoed back reads as it was built.
TEST(NetworkMessageTest, RoundTripThroughAnEchoPeer) {
	for (uint16_t version : { 822, 840, 842, 850, 854, 860, 870, 910 }) {
		Peer peer([](int fd) { WriteAll(fd, ReadFrame(fd)); ReadExactly(fd, 1); });
		Client client;
		ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));

		NetworkMessage out(version, testKey);
		out.AddU8(0x96);
		out.AddU16(version);
		out.AddU32(0xCAFEBABE);
		out.AddU64(0x12345678);
		out.AddString(std::string(300, 'z'));
		out.SendMessageA(client, false);

		NetworkMessage in(version, testKey);
		in.Reset();
		ASSERT_TRUE(in.ReceiveMessage(client)) << version;
		EXPECT_EQ(in.GetU8(), 0x96);
		EXPECT_EQ(in.GetU16(), version);
		EXPECT_EQ(in.GetU32(), 0xCAFEBABEu);
		EXPECT_EQ(in.GetU64(), 0x12345678u);
		EXPECT_EQ(in.GetString(), std::string(300, 'z'));
		EXPECT_TRUE(in.EndOfPacket()) << version;
		EXPECT_FALSE(in.IsCorrupt());
		client.doClose();
	}
}

// What a hostile or broken server sends: every case is refused with a log line
// and no read outside the frame. A connection that ends between frames has ended as
// connections do, which is no warning.
TEST(NetworkMessageTest, RefusesBrokenFrames) {
	const Bytes good = ServerFrame(860, { 0x1E }, testKey);

	Bytes badChecksum = good;
	badChecksum[2] ^= 0x01;

	// Inner length 200 inside an 8-byte encrypted part.
	Bytes bigInner = { 0xC8, 0x00, 0x1E, 0x33, 0x33, 0x33, 0x33, 0x33 };
	XTEABytes(bigInner, 0, testKey, true);
	Bytes bigInnerFrame = { 12, 0, 0, 0, 0, 0 };
	PutLE32(&bigInnerFrame[2], ReferenceAdler(bigInner));
	bigInnerFrame.insert(bigInnerFrame.end(), bigInner.begin(), bigInner.end());

	// An encrypted part of five bytes, not whole blocks.
	Bytes oddPart = { 1, 2, 3, 4, 5 };
	Bytes oddFrame = { 9, 0, 0, 0, 0, 0 };
	PutLE32(&oddFrame[2], ReferenceAdler(oddPart));
	oddFrame.insert(oddFrame.end(), oddPart.begin(), oddPart.end());

	struct Case {
		const char* name;
		Bytes sent;
		const char* logged;
		bool stillConnected;
		bool warned;
	} cases[] = {
		{ "closed at once", {}, "The connection has ended.", false, false },
		{ "one byte", { 0x05 }, "Wrong buffer size (1)!", false, true },
		{ "zero length", { 0x00, 0x00 }, "Wrong buffer size (2)!", true, true },
		{ "short body", { 0x0A, 0x00, 1, 2, 3 }, "Wrong buffer size (2)!", false, true },
		{ "longest length", { 0xFF, 0xFF, 1, 2, 3 }, "Wrong buffer size (2)!", false, true },
		{ "wrong checksum", badChecksum, "Wrong checksum!", true, true },
		{ "inner length", bigInnerFrame, "Wrong inner size!", true, true },
		{ "encrypted size", oddFrame, "Wrong encrypted size!", true, true },
	};

	for (const Case& c : cases) {
		LogCapture log;
		std::atomic<bool> done(false);
		Peer peer([&](int fd) {
			WriteAll(fd, c.sent);
			// The frames that stay readable are followed by no close, to see
			// that the client keeps the connection.
			if (c.stillConnected)
				while (!done.load())
					std::this_thread::sleep_for(std::chrono::milliseconds(5));
		});
		Client client;
		ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str())) << c.name;

		NetworkMessage msg(860, testKey);
		msg.Reset();
		EXPECT_FALSE(msg.ReceiveMessage(client)) << c.name;
		EXPECT_EQ(msg.GetSize(), 0u) << c.name;
		EXPECT_TRUE(msg.EndOfPacket()) << c.name;
		EXPECT_EQ(log.Count(c.logged), 1) << c.name << "\n" << log.Text();
		EXPECT_EQ(log.Count("<WARNING>") > 0, c.warned) << c.name << "\n" << log.Text();
		EXPECT_EQ(client.Connected(), c.stillConnected) << c.name;
		done = true;
		client.doClose();
	}
}

// A frame held in memory is checked as one from the connection: the whole frame reads,
// anything else is refused with the same log line.
TEST(NetworkMessageTest, FramesInMemoryAreCheckedLikeReceivedOnes) {
	const Bytes body = { 0x0A, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 'a', 'b', 'c' };
	for (uint16_t version : { 822, 840, 910 }) {
		Bytes frame = ServerFrame(version, body, testKey);
		NetworkMessage msg(version, testKey);
		ASSERT_TRUE(msg.ReadFrame(frame.data(), (uint32_t)frame.size())) << version;
		EXPECT_EQ(Contents(msg), body) << version;
		EXPECT_EQ(msg.GetU8(), 0x0A);
		EXPECT_EQ(msg.GetU32(), 16u);
		EXPECT_EQ(msg.GetString(), "abc");
		EXPECT_TRUE(msg.EndOfPacket());
	}

	const Bytes good = ServerFrame(860, { 0x1E }, testKey);
	Bytes badChecksum = good;
	badChecksum[2] ^= 0x01;
	Bytes longer = good;
	longer.push_back(0);
	Bytes oddPart = { 1, 2, 3, 4, 5 };
	Bytes oddFrame = { 9, 0, 0, 0, 0, 0 };
	PutLE32(&oddFrame[2], ReferenceAdler(oddPart));
	oddFrame.insert(oddFrame.end(), oddPart.begin(), oddPart.end());
	struct Case {
		const char* name;
		Bytes bytes;
		const char* logged;
	} cases[] = {
		{ "nothing", {}, "Wrong buffer size (1)!" },
		{ "zero length", { 0x00, 0x00 }, "Wrong buffer size (2)!" },
		{ "cut short", Bytes(good.begin(), good.end() - 1), "Wrong buffer size (2)!" },
		{ "bytes after the frame", longer, "Wrong buffer size (2)!" },
		{ "longest length", { 0xFF, 0xFF, 1, 2, 3 }, "Wrong buffer size (2)!" },
		{ "wrong checksum", badChecksum, "Wrong checksum!" },
		{ "encrypted size", oddFrame, "Wrong encrypted size!" },
	};
	for (const Case& c : cases) {
		LogCapture log;
		NetworkMessage msg(860, testKey);
		EXPECT_FALSE(msg.ReadFrame(c.bytes.data(), (uint32_t)c.bytes.size())) << c.name;
		EXPECT_TRUE(msg.EndOfPacket()) << c.name;
		EXPECT_EQ(log.Count(c.logged), 1) << c.name << "\n" << log.Text();
	}
}

TEST(NetworkMessageTest, RSABlockDecryptsWithThePrivateKey) {
	RSA rsa;
	std::string p = loginkey::P, q = loginkey::Q, d = loginkey::D;
	rsa.setKey(p, q, d);

	NetworkMessage msg(860);
	msg.SetRSA(&rsa);
	for (int i = 0; i < 17; i++)
		msg.AddU8((unsigned char)i);
	const Bytes payload = { 0, 1, 2, 3, 0xFF, 'a', 'c', 'c' };
	for (unsigned char b : payload)
		msg.AddU8(b);
	ASSERT_TRUE(msg.RSA_encrypt(17));
	ASSERT_EQ(msg.GetSize(), 17u + 128u);

	Bytes all = Contents(msg);
	for (int i = 0; i < 17; i++)
		EXPECT_EQ(all[i], i);

	// The server's side, in GMP of its own: m = c^d mod pq.
	mpz_t mp, mq, md, n, c, m;
	mpz_inits(mp, mq, md, n, c, m, NULL);
	mpz_set_str(mp, p.c_str(), 10);
	mpz_set_str(mq, q.c_str(), 10);
	mpz_set_str(md, d.c_str(), 10);
	mpz_mul(n, mp, mq);
	mpz_import(c, 128, 1, 1, 0, 0, &all[17]);
	mpz_powm(m, c, md, n);
	Bytes block(128, 0);
	size_t count = (mpz_sizeinbase(m, 2) + 7) / 8;
	mpz_export(&block[128 - count], NULL, 1, 1, 1, 0, m);
	mpz_clears(mp, mq, md, n, c, m, NULL);

	Bytes expected(128, 0);
	std::copy(payload.begin(), payload.end(), expected.begin() + 1);
	EXPECT_EQ(block, expected);

	// The inverse through the message.
	msg.Skip(17);
	ASSERT_TRUE(msg.RSA_decrypt());
	for (unsigned char b : payload)
		EXPECT_EQ(msg.GetU8(), b);
}

TEST(NetworkMessageTest, RSABlockRefusals) {
	LogCapture log;
	NetworkMessage noKey(860);
	noKey.AddU8(1);
	EXPECT_FALSE(noKey.RSA_encrypt(0));
	EXPECT_EQ(noKey.GetSize(), 1u);
	EXPECT_EQ(log.Count("No RSA key!"), 1);

	RSA rsa;
	std::string p = loginkey::P, q = loginkey::Q, d = loginkey::D;
	rsa.setKey(p, q, d);

	// 128 bytes of payload do not fit behind the leading zero.
	NetworkMessage tooLong(860);
	tooLong.SetRSA(&rsa);
	for (int i = 0; i < 129; i++)
		tooLong.AddU8(0x7F);
	EXPECT_FALSE(tooLong.RSA_encrypt(1));
	EXPECT_FALSE(tooLong.RSA_encrypt(200));
	EXPECT_EQ(tooLong.GetSize(), 129u);
	EXPECT_TRUE(tooLong.RSA_encrypt(2));
	EXPECT_EQ(tooLong.GetSize(), 130u);

	NetworkMessage shortBlock(860);
	shortBlock.SetRSA(&rsa);
	shortBlock.AddU32(1);
	EXPECT_FALSE(shortBlock.RSA_decrypt());
	EXPECT_EQ(log.Count("Wrong buffer size!"), 1);

	// A block whose plain text does not begin with zero.
	char raw[128];
	memset(raw, 0x11, sizeof(raw));
	raw[0] = 0x01;
	ASSERT_TRUE(rsa.encrypt(raw, 128));
	NetworkMessage wrongFirst(860);
	wrongFirst.SetRSA(&rsa);
	for (char ch : raw)
		wrongFirst.AddU8((unsigned char)ch);
	EXPECT_FALSE(wrongFirst.RSA_decrypt());
	EXPECT_EQ(log.Count("Wrong first byte!"), 1);
}

TEST(ClientTest, ConnectsToAListeningPortAndLogsNothing) {
	LogCapture log;
	Peer peer([](int fd) { ReadExactly(fd, 1); });
	Client client;
	EXPECT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));
	EXPECT_TRUE(client.Connected());
	client.doClose();
	EXPECT_FALSE(client.Connected());
	EXPECT_EQ(log.Count("Client::"), 0) << log.Text();
}

TEST(ClientTest, RefusedPortFailsAtOnceWithAWarning) {
	// A port that was just free: nobody listens there.
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr;
	memset(&addr, 0, sizeof(addr));
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(fd, (sockaddr*)&addr, sizeof(addr)), 0);
	socklen_t len = sizeof(addr);
	getsockname(fd, (sockaddr*)&addr, &len);
	std::string port = std::to_string(ntohs(addr.sin_port));
	close(fd);

	LogCapture log;
	Client client;
	auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(client.Connect("127.0.0.1", port.c_str()));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
	EXPECT_FALSE(client.Connected());
	EXPECT_EQ(log.Count("[Client::onConnect()] Error while connecting! ("), 1) << log.Text();
}

TEST(ClientTest, UnresolvableAddressIsReportedByCheckError) {
	LogCapture log;
	Client client;
	EXPECT_FALSE(client.Connect("127.0.0.1", "no-such-service-name"));
	EXPECT_FALSE(client.Connect("not an address", "80"));
	EXPECT_FALSE(client.Connected());
	EXPECT_EQ(log.Count("<WARNING> [Client::checkError()]"), 2) << log.Text();
}

// A listener whose queue is full lets the handshake hang: only the deadline ends it.
TEST(ClientTest, SilentPeerEndsAtTheDeadline) {
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr;
	memset(&addr, 0, sizeof(addr));
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(listener, (sockaddr*)&addr, sizeof(addr)), 0);
	ASSERT_EQ(listen(listener, 0), 0);
	socklen_t len = sizeof(addr);
	getsockname(listener, (sockaddr*)&addr, &len);
	std::string port = std::to_string(ntohs(addr.sin_port));

	std::vector<int> fillers;
	for (int i = 0; i < 4; i++) {
		int fd = socket(AF_INET, SOCK_STREAM, 0);
		fcntl(fd, F_SETFL, O_NONBLOCK);
		connect(fd, (sockaddr*)&addr, sizeof(addr));
		fillers.push_back(fd);
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(100));

	LogCapture log;
	Client client;
	auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(client.Connect("127.0.0.1", port.c_str()));
	auto elapsed = std::chrono::steady_clock::now() - start;
	EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
	EXPECT_LT(elapsed, std::chrono::seconds(5));
	EXPECT_FALSE(client.Connected());
	EXPECT_EQ(log.Count("Client::"), 0) << log.Text();

	for (int fd : fillers)
		close(fd);
	close(listener);
}

TEST(ClientTest, ReadsAndWritesExactCounts) {
	Bytes answer(700);
	for (size_t i = 0; i < answer.size(); i++)
		answer[i] = (unsigned char)(i * 7);
	Bytes request;
	Peer peer([&](int fd) {
		request = ReadExactly(fd, 5);
		WriteAll(fd, answer);
	});

	Client client;
	ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));
	EXPECT_EQ(client.syncWrite("GET /", 5, false), 5u);

	// The end of the stream ends the read with what did come; the client stays as it was.
	char buffer[1024];
	EXPECT_EQ(client.syncRead(buffer, 1024, false), 700u);
	EXPECT_EQ(Bytes(buffer, buffer + 700), answer);
	EXPECT_TRUE(client.Connected());
	EXPECT_EQ(request, Bytes({ 'G', 'E', 'T', ' ', '/' }));

	// With the reset asked for, the same end closes the client.
	EXPECT_EQ(client.syncRead(buffer, 2, true), 0u);
	EXPECT_FALSE(client.Connected());
}

// A timed read of a silent peer waits its whole time, however little is left of it: a wait
// that ended early once made a frame loop spin through its broken-frame limit at once.
TEST(ClientTest, TimedReadsOfASilentPeerNeverEndEarly) {
	std::atomic<bool> done(false);
	Peer peer([&](int) {
		while (!done)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	});
	Client client;
	ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));
	char buffer[4];
	int early = 0;
	for (int round = 0; round < 200; round++) {
		int timeout = 1 + round % 3;
		auto start = std::chrono::steady_clock::now();
		EXPECT_EQ(client.syncReadFor(buffer, 1, timeout, true), 0u);
		early += (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeout));
		// A frame's time limit is the frame's as a whole: a part of a millisecond left is waited for too.
		NetworkMessage msg;
		start = std::chrono::steady_clock::now();
		EXPECT_FALSE(msg.ReceiveMessage(&client, timeout));
		early += (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeout));
	}
	EXPECT_EQ(early, 0);
	EXPECT_TRUE(client.Connected());
	done = true;
}

TEST(ClientTest, CloseFromAnotherThreadEndsABlockedRead) {
	std::atomic<bool> release(false);
	Peer peer([&](int) {
		while (!release.load())
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	});
	Client client;
	ASSERT_TRUE(client.Connect("127.0.0.1", peer.port.c_str()));

	std::atomic<unsigned int> result(99);
	std::thread reader([&]() {
		char buffer[2];
		result = client.syncRead(buffer, 2, true);
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	client.doClose();
	reader.join();
	release = true;
	EXPECT_EQ(result.load(), 0u);
	EXPECT_FALSE(client.Connected());
}

// The network thread is held where it records the answer to a connect until a close, asked for
// by another thread at that moment, has begun.
struct CloseWhileConnecting {
	static std::atomic<Client*> client;
	static std::atomic<bool> armed;
	static std::atomic<bool> asked;
	static std::thread closer;

	static void Hook(Client* at, Client::Step step) {
		if (at != client.load())
			return;
		if (step == Client::STEP_CLOSE_ASKED) {
			if (armed.load())
				asked = true;
			return;
		}
		if (armed.exchange(true))
			return;
		closer = std::thread([at]() { at->doClose(); });
		// Bounded only so that a broken hook cannot hang the suite.
		for (int i = 0; i < 10000 && !asked.load(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
};
std::atomic<Client*> CloseWhileConnecting::client(nullptr);
std::atomic<bool> CloseWhileConnecting::armed(false);
std::atomic<bool> CloseWhileConnecting::asked(false);
std::thread CloseWhileConnecting::closer;

// A close that comes while the answer to a connect is taken in is not lost: the client ends
// closed, and a wait for the greeting ends at once instead of watching a closed socket.
TEST(ClientTest, CloseWhileTheConnectIsAnsweredIsNotLost) {
	Peer peer([](int fd) { ReadExactly(fd, 1); });
	Client client;
	CloseWhileConnecting::client = &client;
	CloseWhileConnecting::armed = false;
	CloseWhileConnecting::asked = false;
	Client::stepHook = &CloseWhileConnecting::Hook;
	client.Connect("127.0.0.1", peer.port.c_str());
	Client::stepHook = nullptr;
	ASSERT_TRUE(CloseWhileConnecting::closer.joinable());
	CloseWhileConnecting::closer.join();
	CloseWhileConnecting::client = nullptr;

	EXPECT_TRUE(CloseWhileConnecting::asked.load());
	EXPECT_FALSE(client.Connected());
	NetworkMessage greeting(860);
	auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(greeting.ReceiveMessage(client, 5000));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// A name server that does not answer holds nobody: a close from another thread or the time limit
// ends the wait for the lookup, which may finish later without touching the client.
TEST(ClientTest, LookupThatHangsEndsOnCloseOrItsTimeLimit) {
	Client::LookupFunction saved = Client::lookup;
	std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
	std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
	Client::lookup = [release, calls](const std::string&, const std::string&, boost::system::error_code& error) {
		(*calls)++;
		while (!release->load())
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		error = boost::asio::error::host_not_found;
		return boost::asio::ip::tcp::resolver::results_type();
	};

	LogCapture log;
	{
		std::unique_ptr<Client> client(new Client());
		std::future<bool> connect = std::async(std::launch::async, [&client]() { return client->Connect("slow.invalid", "80"); });
		for (int i = 0; i < 200 && calls->load() == 0; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_EQ(connect.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
		client->doClose();
		ASSERT_EQ(connect.wait_for(std::chrono::seconds(2)), std::future_status::ready);
		EXPECT_FALSE(connect.get());
		// The client goes while its lookup still runs.
	}

	Client::lookupTimeout = 200;
	Client client;
	EXPECT_FALSE(client.Connect("slow.invalid", "80"));
	EXPECT_EQ(log.Count("<WARNING> [Client::checkError()]"), 1) << log.Text();
	Client::lookupTimeout = 10000;
	release->store(true);
	Client::lookup = saved;
}

// A close asked for while the name lookup ends, in the same step of the connect's wait for it,
// is not lost: the connect gives up rather than connecting a client that was closed.
TEST(ClientTest, CloseAskedAsTheLookupEndsIsNotLost) {
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr;
	memset(&addr, 0, sizeof(addr));
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(listener, (sockaddr*)&addr, sizeof(addr)), 0);
	// Never accepted: the system completes the handshakes of its queue by itself.
	ASSERT_EQ(listen(listener, 128), 0);
	socklen_t len = sizeof(addr);
	getsockname(listener, (sockaddr*)&addr, &len);
	std::string port = std::to_string(ntohs(addr.sin_port));

	Client::LookupFunction saved = Client::lookup;
	std::shared_ptr<std::atomic<Client*>> target = std::make_shared<std::atomic<Client*>>(nullptr);
	Client::lookup = [target](const std::string& host, const std::string& port, boost::system::error_code& error) {
		boost::asio::io_service service;
		boost::asio::ip::tcp::resolver resolver(service);
		boost::asio::ip::tcp::resolver::results_type found = resolver.resolve(host, port, error);
		if (Client* client = target->load())
			client->doClose();
		return found;
	};
	int connected = 0;
	for (int i = 0; i < 100; i++) {
		Client client;
		target->store(&client);
		if (client.Connect("127.0.0.1", port.c_str()))
			connected++;
		target->store(nullptr);
	}
	Client::lookup = saved;
	close(listener);
	EXPECT_EQ(connected, 0);
}

// Once disabled, a client connects no more: its owner is going.
TEST(ClientTest, DisabledClientRefusesToConnect) {
	Peer peer([](int fd) { ReadExactly(fd, 1); });
	Client client;
	client.Disable();
	auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(client.Connect("127.0.0.1", peer.port.c_str()));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
	EXPECT_FALSE(client.Connected());
}

TEST(ClientTest, NetworkThreadFollowsTheLiveClients) {
	int before = Client::GetClients();
	for (int round = 0; round < 2; round++) {
		Peer peer([](int fd) { ReadExactly(fd, 1); });
		{
			Client client;
			EXPECT_EQ(Client::GetClients(), before + 1);
			// A connect needs the network thread to run its handlers.
			EXPECT_TRUE(client.Connect("127.0.0.1", peer.port.c_str())) << round;
			client.doClose();
		}
		EXPECT_EQ(Client::GetClients(), before);
	}

	// A closed client connects again.
	Peer first([](int fd) { ReadExactly(fd, 1); });
	Peer second([](int fd) { ReadExactly(fd, 1); });
	Client client;
	EXPECT_TRUE(client.Connect("127.0.0.1", first.port.c_str()));
	EXPECT_TRUE(client.Connect("127.0.0.1", second.port.c_str()));
	EXPECT_TRUE(client.Connected());
}
