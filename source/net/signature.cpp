/*
 * Computes SHA-256 digests and checks RSA signatures over them with nettle and GMP. Verify takes a
 * digest, not the data, so a caller hashes first, in one go with SHA256 or block by block with
 * Digest. The key and the signature's number live only for one call.
 */
#include "net/signature.h"

#include <gmp.h>
#include <nettle/rsa.h>

Signature::Digest::Digest() {
	sha256_init(&context);
}

void Signature::Digest::Add(const void* data, size_t size) {
	sha256_update(&context, size, (const uint8_t*)data);
}

std::string Signature::Digest::Finish() {
	std::string digest(SHA256_DIGEST_SIZE, '\0');
	sha256_digest(&context, SHA256_DIGEST_SIZE, (uint8_t*)&digest[0]);
	return digest;
}

std::string Signature::SHA256(const std::string& data) {
	Digest digest;
	digest.Add(data.data(), data.size());
	return digest.Finish();
}

bool Signature::Verify(const std::string& modulus, uint32_t exponent, const std::string& digest,
	const std::string& signature, std::string* why)
{
	std::string reason;
	rsa_public_key key;
	rsa_public_key_init(&key);
	mpz_t value;
	mpz_init(value);

	// Each branch that fails sets a reason and skips the rest, so an empty reason at the end means
	// that the signature matched.
	if (modulus.empty())
		reason = "no key is set";
	else if (mpz_set_str(key.n, modulus.c_str(), 16) != 0 || exponent < 3 || exponent % 2 == 0)
		reason = "the key is no hexadecimal modulus with an odd exponent";
	else {
		// rsa_public_key_prepare derives key.size from n, so the length comparison below must
		// follow it.
		mpz_set_ui(key.e, exponent);
		// Checks the modulus's size against what a signature needs.
		if (!rsa_public_key_prepare(&key))
			reason = "the key is too small";
		else if (digest.size() != SHA256_DIGEST_SIZE)
			reason = "the digest is not one of SHA-256";
		else if (signature.size() != key.size)
			reason = "the signature is not as long as the key";
		else {
			mpz_import(value, signature.size(), 1, 1, 1, 0, signature.data());
			if (!rsa_sha256_verify_digest(&key, (const uint8_t*)digest.data(), value))
				reason = "the signature does not match";
		}
	}

	mpz_clear(value);
	rsa_public_key_clear(&key);
	if (why)
		*why = reason;
	return reason.empty();
}
