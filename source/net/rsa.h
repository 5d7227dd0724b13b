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

	// The key the client uses where the admin options give none: the modulus of the public
	// key (LOGIN_N of the key file of the working tree). The client only encrypts.
	static MUTEX lockDefaultKey;
	static std::string defaultModulus;

	// Sets the private parts to zero, lockRsa held: a key without them only encrypts.
	void ClearPrivateParts();

public:
	RSA();
	~RSA();

	RSA(const RSA&) = delete;
	RSA& operator=(const RSA&) = delete;

	// False when the parts are no decimal numbers or form no key that holds a 128-byte block
	// (the key is then left empty and encrypts nothing).
	bool setKey(const std::string& p, const std::string& q, const std::string& d);
	bool setKey(const std::string& file);
	// The public key alone, all that encrypting needs: its modulus as a decimal text. False,
	// and the key left empty, as for setKey; without the private parts decrypt refuses.
	bool setPublicKey(const std::string& n);

	bool encrypt(char* msg, int size);
	bool decrypt(char* msg, int size);

	int getKeySize();
	void getPublicKey(char* buffer);

	// The default login key setting: the modulus of the public key, a decimal text. Reads it
	// from the key file of the working tree: LOGIN_N with the exponent LOGIN_E, which must be
	// 65537 (empty stands for it). A file of an earlier release that holds the primes instead
	// (LOGIN_P and LOGIN_Q) gives their product, and its private part is left unread. False
	// (with a warning) without the file.
	static bool LoadDefaultKey(const std::string& file);
	static void SetDefaultModulus(const std::string& n);
	static std::string GetDefaultModulus();
	// The product of two primes given as decimal texts; empty when either is no decimal number.
	static std::string Modulus(const std::string& p, const std::string& q);
	// Digits only, at least one.
	static bool IsDecimal(const std::string& text);
};

#endif
