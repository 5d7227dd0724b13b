#ifndef __SIGNATURE_H_
#define __SIGNATURE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include <nettle/sha2.h>

// SHA-256 digests and RSA signatures (PKCS #1 v1.5 over SHA-256), as the update server signs its
// packs; the arithmetic is nettle's.
class Signature {
public:
	// A digest taken piece by piece, for files read in blocks.
	class Digest {
	public:
		Digest();
		void Add(const void* data, size_t size);
		// The 32 bytes of the digest; the object starts anew afterwards.
		std::string Finish();

	private:
		sha256_ctx context;
	};

	// The SHA-256 digest of data, 32 bytes.
	static std::string SHA256(const std::string& data);

	// True when signature (big-endian, as long as the modulus) signs the 32-byte digest under the
	// public key of modulus (hexadecimal) and exponent. A key that is not one, a signature of another
	// length or any other mismatch gives false; why, when given, tells which.
	static bool Verify(const std::string& modulus, uint32_t exponent, const std::string& digest,
		const std::string& signature, std::string* why = NULL);
};

#endif
