#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gmp.h>

#include "core/filemanager.h"
#include "net/rsa.h"
#include "support/selfrun.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

// A small key made by the test: two primes of 512 bits and the exponent that
// undoes 65537, so that the class is checked against a key it has never seen.
struct TestKey {
	std::string p, q, d, n;

	TestKey() {
		mpz_t mp, mq, md, mn, phi, e, t;
		mpz_inits(mp, mq, md, mn, phi, e, t, NULL);
		mpz_ui_pow_ui(mp, 2, 511);
		mpz_add_ui(mp, mp, 12345);
		mpz_ui_pow_ui(mq, 2, 511);
		mpz_add_ui(mq, mq, 987654321);
		mpz_set_ui(e, 65537);
		for (;;) {
			mpz_nextprime(mp, mp);
			mpz_sub_ui(t, mp, 1);
			if (mpz_gcd_ui(NULL, t, 65537) == 1)
				break;
		}
		for (;;) {
			mpz_nextprime(mq, mq);
			mpz_sub_ui(t, mq, 1);
			if (mpz_gcd_ui(NULL, t, 65537) == 1)
				break;
		}
		mpz_sub_ui(phi, mp, 1);
		mpz_sub_ui(t, mq, 1);
		mpz_mul(phi, phi, t);
		mpz_invert(md, e, phi);
		mpz_mul(mn, mp, mq);
		p = Text(mp);
		q = Text(mq);
		d = Text(md);
		n = Text(mn);
		mpz_clears(mp, mq, md, mn, phi, e, t, NULL);
	}

	static std::string Text(const mpz_t value) {
		std::vector<char> buffer(mpz_sizeinbase(value, 10) + 2);
		mpz_get_str(&buffer[0], 10, value);
		return std::string(&buffer[0]);
	}
};

std::vector<unsigned char> PowMod(const std::vector<unsigned char>& block, const std::string& exponent, const std::string& modulus) {
	mpz_t m, e, n, r;
	mpz_inits(m, e, n, r, NULL);
	mpz_import(m, block.size(), 1, 1, 0, 0, &block[0]);
	mpz_set_str(e, exponent.c_str(), 10);
	mpz_set_str(n, modulus.c_str(), 10);
	mpz_powm(r, m, e, n);
	std::vector<unsigned char> out(128, 0);
	size_t count = (mpz_sizeinbase(r, 2) + 7) / 8;
	if (mpz_sgn(r) != 0)
		mpz_export(&out[128 - count], NULL, 1, 1, 1, 0, r);
	mpz_clears(m, e, n, r, NULL);
	return out;
}

}

TEST(RSATest, EncryptsAsThePublicKeyDoes) {
	TestKey key;
	RSA rsa;
	rsa.setKey(key.p, key.q, key.d);
	EXPECT_EQ(rsa.getKeySize(), 128);

	std::vector<unsigned char> block(128);
	for (int i = 0; i < 128; i++)
		block[i] = (unsigned char)(i * 37 + 11);
	block[0] = 0;

	std::vector<unsigned char> data = block;
	ASSERT_TRUE(rsa.encrypt((char*)&data[0], 128));
	EXPECT_EQ(data, PowMod(block, "65537", key.n));
	EXPECT_NE(data, block);

	ASSERT_TRUE(rsa.decrypt((char*)&data[0], 128));
	EXPECT_EQ(data, block);
}

TEST(RSATest, ShortResultsKeepTheirLeadingZeros) {
	TestKey key;
	RSA rsa;
	rsa.setKey(key.p, key.q, key.d);

	// 0 and 1 are their own powers: the results are one byte or none.
	for (unsigned char last : { 0, 1 }) {
		std::vector<unsigned char> data(128, 0);
		data[127] = last;
		ASSERT_TRUE(rsa.encrypt((char*)&data[0], 128));
		std::vector<unsigned char> expected(128, 0);
		expected[127] = last;
		EXPECT_EQ(data, expected);
	}

	// A plain text whose encryption begins with zero bytes: decryption writes it
	// back whole, left-padded.
	std::vector<unsigned char> cipher(128, 0);
	cipher[120] = 0x42;
	std::vector<unsigned char> plain = PowMod(cipher, key.d, key.n);
	std::vector<unsigned char> data = plain;
	ASSERT_TRUE(rsa.encrypt((char*)&data[0], 128));
	EXPECT_EQ(data, cipher);
}

TEST(RSATest, PublicKeyAndDefaultKey) {
	TestKey key;
	RSA rsa;
	rsa.setKey(key.p, key.q, key.d);
	std::vector<unsigned char> buffer(128, 0xAA);
	rsa.getPublicKey((char*)&buffer[0]);
	mpz_t n;
	mpz_init(n);
	mpz_import(n, 128, 1, 1, 0, 0, &buffer[0]);
	EXPECT_EQ(TestKey::Text(n), key.n);
	mpz_clear(n);

	std::string old = RSA::GetDefaultModulus();
	RSA::SetDefaultModulus(key.n);
	EXPECT_EQ(RSA::GetDefaultModulus(), key.n);
	RSA::SetDefaultModulus(old);
	EXPECT_EQ(RSA::Modulus(key.p, key.q), key.n);
	EXPECT_EQ(RSA::Modulus("12ab", key.q), "");
	EXPECT_EQ(RSA::Modulus(key.p, ""), "");
}

// The public key alone encrypts as the whole key does; it decrypts nothing.
TEST(RSATest, PublicKeyAloneEncrypts) {
	TestKey key;
	RSA whole, open;
	ASSERT_TRUE(whole.setKey(key.p, key.q, key.d));
	ASSERT_TRUE(open.setPublicKey(key.n));
	EXPECT_EQ(open.getKeySize(), 128);
	std::vector<unsigned char> block(128, 0x37);
	block[0] = 0;
	std::vector<unsigned char> a = block, b = block;
	ASSERT_TRUE(whole.encrypt((char*)&a[0], 128));
	ASSERT_TRUE(open.encrypt((char*)&b[0], 128));
	EXPECT_EQ(a, b);
	std::vector<unsigned char> c = b;
	EXPECT_FALSE(open.decrypt((char*)&c[0], 128));
	ASSERT_TRUE(whole.decrypt((char*)&b[0], 128));
	EXPECT_EQ(b, block);

	// A modulus that is no number, or does not hold a 128-byte block, gives no key.
	for (const std::string& n : { std::string(""), std::string("12ab"), std::string("-" + key.n), key.p, key.n + "0" }) {
		RSA bad;
		EXPECT_FALSE(bad.setPublicKey(n)) << n;
		std::vector<unsigned char> data(128, 0);
		data[5] = 1;
		EXPECT_FALSE(bad.encrypt((char*)&data[0], 128)) << n;
	}
}

TEST(RSATest, UnusableKeysEncryptNothing) {
	struct Case {
		const char* p;
		const char* q;
	} cases[] = { { "", "" }, { "12ab", "7" }, { "0", "0" } };
	for (const Case& c : cases) {
		RSA rsa;
		rsa.setKey(c.p, c.q, "5");
		std::vector<unsigned char> data(128, 0);
		data[5] = 1;
		std::vector<unsigned char> before = data;
		EXPECT_FALSE(rsa.encrypt((char*)&data[0], 128)) << c.p;
		EXPECT_FALSE(rsa.decrypt((char*)&data[0], 128)) << c.p;
		EXPECT_EQ(data, before);
	}

	// A block at or above the modulus has no encryption under it.
	TestKey key;
	RSA rsa;
	rsa.setKey(key.p, key.q, key.d);
	std::vector<unsigned char> data(128, 0xFF);
	EXPECT_FALSE(rsa.encrypt((char*)&data[0], 128));
}

class RSAFileTest : public WorkingTreeTest {};

TEST_F(RSAFileTest, DefaultKeyIsASettingOfTheWorkingTree) {
	// The default key is the setting of the working tree: the public key of a 1024-bit key,
	// its modulus and the exponent 65537, and nothing private.
	std::string old = RSA::GetDefaultModulus();
	FileManager files;
	EXPECT_FALSE(RSA::LoadDefaultKey("keys.ini"));
	std::string shipped = ReadWholeFile(VELMORA_SOURCE_DIR "/resources/keys.ini");
	for (const char* part : { "LOGIN_P", "LOGIN_Q", "LOGIN_D" })
		EXPECT_EQ(shipped.find(part), std::string::npos) << part;
	WriteTestFile("keys.ini", shipped);
	ASSERT_TRUE(RSA::LoadDefaultKey("keys.ini"));
	std::string n = RSA::GetDefaultModulus();
	EXPECT_EQ(n.size(), 309u);
	RSA standard;
	EXPECT_TRUE(standard.setPublicKey(n));
	EXPECT_EQ(standard.getKeySize(), 128);

	// No part of it is written in the program's sources.
	std::string listing;
	std::string command = "grep -rlF -e '" + n.substr(0, 40) + "' " VELMORA_SOURCE_DIR "/source";
	FILE* find = popen(command.c_str(), "r");
	ASSERT_TRUE(find);
	char line[512];
	while (fgets(line, sizeof(line), find))
		listing += line;
	pclose(find);
	EXPECT_EQ(listing, "");

	// A file of an earlier release gives its primes' product, and its private part goes
	// unread; an exponent the servers do not use gives no key.
	TestKey key;
	LogCapture log;
	WriteTestFile("keys.ini", "LOGIN_P = \"" + key.p + "\"\nLOGIN_Q = \"" + key.q + "\"\nLOGIN_D = \"" + key.d + "\"\n");
	ASSERT_TRUE(RSA::LoadDefaultKey("keys.ini"));
	EXPECT_EQ(RSA::GetDefaultModulus(), key.n);
	EXPECT_EQ(log.Count("only their product is used"), 1);
	WriteTestFile("keys.ini", "LOGIN_N = \"" + key.n + "\"\nLOGIN_E = \"3\"\n");
	ASSERT_TRUE(RSA::LoadDefaultKey("keys.ini"));
	EXPECT_EQ(RSA::GetDefaultModulus(), "");
	EXPECT_EQ(log.Count("is not 65537"), 1);

	RSA::SetDefaultModulus(old);
}

TEST_F(RSAFileTest, KeyFromAFile) {
	TestKey key;
	WriteTestFile(tree.path + "/key.txt", key.p + "\n" + key.q + "\r\n" + key.d + "\n");

	RSA rsa;
	EXPECT_FALSE(rsa.setKey(std::string(tree.path + "/missing.txt")));
	ASSERT_TRUE(rsa.setKey(std::string(tree.path + "/key.txt")));

	std::vector<unsigned char> block(128, 0x21);
	block[0] = 0;
	std::vector<unsigned char> data = block;
	ASSERT_TRUE(rsa.encrypt((char*)&data[0], 128));
	EXPECT_EQ(data, PowMod(block, "65537", key.n));
}
