#ifndef __RSA_H_
#define __RSA_H_

#include <string>

#include <gmp.h>

#include "core/const.h"

// The login key of the game servers: turns the 128-byte block of the log-in
// packets into its encryption with the public exponent 65537.
class RSA {
private:
	MUTEX lockRsa;

	mpz_t m_p;
	mpz_t m_q;
	mpz_t m_u;
	mpz_t m_d;
	mpz_t m_dp;
	mpz_t m_dq;
	mpz_t m_mod;

	// The key the client uses where the admin options name no part: the setting of the working
	// tree (LOGIN_P, LOGIN_Q and LOGIN_D of the key file).
	static MUTEX lockDefaultKey;
	static std::string defaultP;
	static std::string defaultQ;
	static std::string defaultD;

public:
	RSA();
	~RSA();

	RSA(const RSA&) = delete;
	RSA& operator=(const RSA&) = delete;

	// False when the parts are no decimal numbers or form no key that holds a 128-byte block
	// (the key is then left empty and encrypts nothing).
	bool setKey(const std::string& p, const std::string& q, const std::string& d);
	bool setKey(const std::string& file);

	bool encrypt(char* msg, int size);
	bool decrypt(char* msg, int size);

	int getKeySize();
	void getPublicKey(char* buffer);

	// The default login key setting: three decimal texts, p, q and d.
	// Reads it from the key file of the working tree; false (with a warning) without the file.
	static bool LoadDefaultKey(const std::string& file);
	static void SetDefaultKey(const std::string& p, const std::string& q, const std::string& d);
	static void GetDefaultKey(std::string& p, std::string& q, std::string& d);
	// Digits only, at least one.
	static bool IsDecimal(const std::string& text);
};

#endif
