/*
 * Checks SHA-256 digests and RSA signature verification against fixed values made elsewhere, so
 * that an error shared by signing and verifying code could not hide. Hex turns raw digests into
 * text to compare with the listed ones, and Bytes turns the listed signature into the raw string
 * that Verify takes. The modulus stays hexadecimal text, because Verify reads it in that form.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/signature.h"

namespace {

// Walks the bytes as unsigned, so that both halves index the table from 0 to 15: byte 0xba gives
// "ba". A signed char above 0x7f would index before it.
std::string Hex(const std::string& bytes) {
	static const char* hex = "0123456789abcdef";
	std::string out;
	for (unsigned char c : bytes) {
		out += hex[c >> 4];
		out += hex[c & 15];
	}
	return out;
}

// Takes two digits a step; a last digit without a partner is dropped, and a pair that does not
// start with a hexadecimal digit makes std::stoi throw.
std::string Bytes(const std::string& hex) {
	std::string out;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
	return out;
}

// A key and a signature made by another implementation (the openssl command: a 1024-bit key,
// "dgst -sha256 -sign" over the message below).
const char* const message = "Velmora update pack 1";
const std::string modulus =
	"ca47bc1c36caa1795b707f3243ca99680d44547481ea962cce5996be8a3262fd"
	"de9574b25680abdbe6977dc210854ddd1486a11ef133ac4ec8d28aefc70eb9eb"
	"c190662935e5a3b1759352c2852da96846a1f1f8908f3863e843b3b1146bf9a4"
	"54163568a949845f50a29a72fab07683f77dd92ee8d16dc461694553b6408d83";
const std::string signature = Bytes(
	"9901590c6bbc0f2bed822fdb57ec48b0a6bccbe42600c19f9f324744083b395d"
	"da34f39bc910c543f8ae85551481da326844e9c3bc499ecde5763f7bf10be43f"
	"03d3eaa9363369723993d88c7218ddcaa64c29fcd473445617e0093e71521925"
	"09e272c7877013ad66e5e527cc3b797feb484ac12b9eacbb253d3d0d05b582cf");

}

// The published test vectors of SHA-256, whole and in pieces.
TEST(SignatureTest, DigestsOfTheStandard) {
	struct Case { std::string data; const char* digest; } cases[] = {
		{ "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
		{ "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
		{ "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
		{ std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
		{ message, "aa61875335814324da78f3187abb1fdc165a5cdd1e2c5b0af021a5ae490e39aa" },
	};
	for (const Case& c : cases) {
		EXPECT_EQ(Hex(Signature::SHA256(c.data)), c.digest) << c.data.size();
		Signature::Digest pieces;
		// 777 is no multiple of SHA-256's 64-byte block, so pieces end inside blocks; the million
		// bytes end with a piece of one byte (1287 * 777 = 999999). Empty data adds nothing before
		// Finish.
		for (size_t i = 0; i < c.data.size(); i += 777)
			pieces.Add(c.data.data() + i, std::min<size_t>(777, c.data.size() - i));
		EXPECT_EQ(Hex(pieces.Finish()), c.digest) << c.data.size();
	}
}

TEST(SignatureTest, SignatureOfAnotherImplementation) {
	std::string digest = Signature::SHA256(message);
	// Starts as text that success must clear.
	std::string why = "unset";
	EXPECT_TRUE(Signature::Verify(modulus, 65537, digest, signature, &why));
	EXPECT_EQ(why, "");

	std::string changed = signature;
	// One bit flipped keeps the length, so the refusal comes from the comparison.
	changed[64] ^= 0x01;
	std::string bigger = modulus;
	// The final 3 becomes f: still odd and as long, hence a well-formed key that is merely the
	// wrong one.
	bigger[bigger.size() - 1] = (bigger.back() == 'f' ? 'e' : 'f');
	// Each row spoils one argument; the tiny key also gets a one-byte signature, so that its
	// length is not what is refused.
	struct Case { const char* what; std::string key; uint32_t exponent; std::string digest; std::string signature; const char* why; } cases[] = {
		{ "another message", modulus, 65537, Signature::SHA256("Velmora update pack 2"), signature, "the signature does not match" },
		{ "a changed signature", modulus, 65537, digest, changed, "the signature does not match" },
		{ "another key", bigger, 65537, digest, signature, "the signature does not match" },
		{ "another exponent", modulus, 3, digest, signature, "the signature does not match" },
		{ "a short signature", modulus, 65537, digest, signature.substr(1), "the signature is not as long as the key" },
		{ "a long signature", modulus, 65537, digest, signature + "x", "the signature is not as long as the key" },
		{ "the modulus itself", modulus, 65537, digest, Bytes(modulus), "the signature does not match" },
		{ "no key", "", 65537, digest, signature, "no key is set" },
		{ "no hexadecimal key", "xyz", 65537, digest, signature, "the key is no hexadecimal modulus with an odd exponent" },
		{ "an even exponent", modulus, 65536, digest, signature, "the key is no hexadecimal modulus with an odd exponent" },
		{ "a tiny key", "0f", 65537, digest, std::string(1, '\x01'), "the key is too small" },
		{ "a short digest", modulus, 65537, digest.substr(1), signature, "the digest is not one of SHA-256" },
	};
	for (const Case& c : cases) {
		EXPECT_FALSE(Signature::Verify(c.key, c.exponent, c.digest, c.signature, &why)) << c.what;
		EXPECT_EQ(why, c.why) << c.what;
	}
}
