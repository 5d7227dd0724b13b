#include "net/rsa.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/iniloader.h"
#include "core/logger.h"

// The default login key: empty until the setting is loaded (LoadDefaultKey), so that no key
// lives in the program itself.
MUTEX RSA::lockDefaultKey;
std::string RSA::defaultModulus;

RSA::RSA() {
	mpz_init2(m_p, 1024);
	mpz_init2(m_q, 1024);
	mpz_init2(m_u, 1024);
	mpz_init2(m_d, 1024);
	mpz_init2(m_dp, 1024);
	mpz_init2(m_dq, 1024);
	mpz_init2(m_mod, 1024);
}

RSA::~RSA() {
	mpz_clear(m_p);
	mpz_clear(m_q);
	mpz_clear(m_u);
	mpz_clear(m_d);
	mpz_clear(m_dp);
	mpz_clear(m_dq);
	mpz_clear(m_mod);
}

bool RSA::IsDecimal(const std::string& text) {
	if (text.empty())
		return false;
	for (unsigned char c : text)
		if (c < '0' || c > '9')
			return false;
	return true;
}

bool RSA::setKey(const std::string& p, const std::string& q, const std::string& d) {
	LOCKCLASS lockClass(lockRsa);

	// A part that is not a decimal number leaves the whole key zero: it then encrypts nothing
	// (see encrypt) rather than something no server reads.
	bool usable = IsDecimal(p) && IsDecimal(q) && IsDecimal(d) &&
		mpz_set_str(m_p, p.c_str(), 10) == 0 && mpz_set_str(m_q, q.c_str(), 10) == 0 && mpz_set_str(m_d, d.c_str(), 10) == 0 &&
		mpz_cmp_ui(m_p, 1) > 0 && mpz_cmp_ui(m_q, 1) > 0 && mpz_sgn(m_d) > 0 && mpz_invert(m_u, m_p, m_q) != 0;
	if (usable) {
		mpz_mul(m_mod, m_p, m_q);
		// The block's first byte is zero, so any block lies below a modulus of more than 1016
		// bits; a modulus of more than 1024 bits does not fit the 128 bytes.
		size_t bits = mpz_sizeinbase(m_mod, 2);
		usable = (bits > 1016 && bits <= 1024);
	}
	if (!usable) {
		ClearPrivateParts();
		mpz_set_ui(m_mod, 0);
		return false;
	}

	mpz_t pm1, qm1;
	mpz_init(pm1);
	mpz_init(qm1);
	mpz_sub_ui(pm1, m_p, 1);
	mpz_sub_ui(qm1, m_q, 1);
	mpz_mod(m_dp, m_d, pm1);
	mpz_mod(m_dq, m_d, qm1);
	mpz_clear(pm1);
	mpz_clear(qm1);
	return true;
}

void RSA::ClearPrivateParts() {
	mpz_set_ui(m_p, 0);
	mpz_set_ui(m_q, 0);
	mpz_set_ui(m_d, 0);
	mpz_set_ui(m_u, 0);
	mpz_set_ui(m_dp, 0);
	mpz_set_ui(m_dq, 0);
}

bool RSA::setPublicKey(const std::string& n) {
	LOCKCLASS lockClass(lockRsa);

	ClearPrivateParts();
	// As for the primes' product: more than 1016 bits and at most 1024.
	bool usable = IsDecimal(n) && mpz_set_str(m_mod, n.c_str(), 10) == 0;
	if (usable) {
		size_t bits = mpz_sizeinbase(m_mod, 2);
		usable = (bits > 1016 && bits <= 1024);
	}
	if (!usable)
		mpz_set_ui(m_mod, 0);
	return usable;
}

bool RSA::setKey(const std::string& file) {
	FILE* f = fopen(file.c_str(), "r");
	if (!f)
		return false;

	std::string parts[3];
	char line[512];
	for (int i = 0; i < 3; i++) {
		if (!fgets(line, sizeof(line), f))
			break;
		line[strcspn(line, "\r\n")] = '\0';
		parts[i] = line;
	}
	fclose(f);

	setKey(parts[0], parts[1], parts[2]);
	return true;
}

// The block as a 128-byte big-endian number, written back with leading zeros.
static bool WriteBlock(char* msg, const mpz_t value) {
	size_t count = (mpz_sizeinbase(value, 2) + 7) / 8;
	if (count > 128)
		return false;
	memset(msg, 0, 128);
	size_t written = 0;
	if (mpz_sgn(value) != 0)
		mpz_export(msg + (128 - count), &written, 1, 1, 1, 0, value);
	return written <= count;
}

bool RSA::encrypt(char* msg, int size) {
	(void)size;
	LOCKCLASS lockClass(lockRsa);
	if (!msg)
		return false;

	mpz_t m, c;
	mpz_init2(m, 1024);
	mpz_init2(c, 1024);
	mpz_import(m, 128, 1, 1, 0, 0, msg);

	// Without a modulus, or with a block above it, the result would be no
	// encryption the server could undo.
	bool result = (mpz_cmp_ui(m_mod, 1) > 0 && mpz_cmp(m, m_mod) < 0);
	if (result) {
		mpz_t e;
		mpz_init_set_ui(e, 65537);
		mpz_powm(c, m, e, m_mod);
		mpz_clear(e);
		result = WriteBlock(msg, c);
	}

	mpz_clear(m);
	mpz_clear(c);
	return result;
}

bool RSA::decrypt(char* msg, int size) {
	(void)size;
	LOCKCLASS lockClass(lockRsa);
	if (!msg || mpz_cmp_ui(m_p, 1) <= 0 || mpz_cmp_ui(m_q, 1) <= 0)
		return false;

	mpz_t c, m1, m2, h;
	mpz_init2(c, 1024);
	mpz_init2(m1, 1024);
	mpz_init2(m2, 1024);
	mpz_init2(h, 1024);
	mpz_import(c, 128, 1, 1, 0, 0, msg);

	mpz_mod(m1, c, m_p);
	mpz_powm(m1, m1, m_dp, m_p);
	mpz_mod(m2, c, m_q);
	mpz_powm(m2, m2, m_dq, m_q);

	mpz_sub(h, m2, m1);
	mpz_mul(h, h, m_u);
	// mpz_mod gives the non-negative remainder, so no correction is needed.
	mpz_mod(h, h, m_q);

	mpz_mul(h, h, m_p);
	mpz_add(m1, m1, h);
	bool result = WriteBlock(msg, m1);

	mpz_clear(c);
	mpz_clear(m1);
	mpz_clear(m2);
	mpz_clear(h);
	return result;
}

int RSA::getKeySize() {
	LOCKCLASS lockClass(lockRsa);
	int bytes = (int)((mpz_sizeinbase(m_mod, 2) + 7) / 8);
	return (bytes / 128) * 128;
}

void RSA::getPublicKey(char* buffer) {
	LOCKCLASS lockClass(lockRsa);
	if (!buffer)
		return;
	if (!WriteBlock(buffer, m_mod))
		memset(buffer, 0, 128);
}

void RSA::SetDefaultModulus(const std::string& n) {
	LOCKCLASS lockClass(lockDefaultKey);
	defaultModulus = n;
}

std::string RSA::GetDefaultModulus() {
	LOCKCLASS lockClass(lockDefaultKey);
	return defaultModulus;
}

std::string RSA::Modulus(const std::string& p, const std::string& q) {
	if (!IsDecimal(p) || !IsDecimal(q))
		return "";
	mpz_t a, b;
	mpz_init(a);
	mpz_init(b);
	std::string n;
	if (mpz_set_str(a, p.c_str(), 10) == 0 && mpz_set_str(b, q.c_str(), 10) == 0) {
		mpz_mul(a, a, b);
		std::vector<char> text(mpz_sizeinbase(a, 10) + 2);
		mpz_get_str(text.data(), 10, a);
		n = text.data();
	}
	mpz_clear(a);
	mpz_clear(b);
	return n;
}

bool RSA::LoadDefaultKey(const std::string& file) {
	INILoader ini;
	if (!ini.OpenFile(file)) {
		Logger::AddLog("RSA::LoadDefaultKey()", "No login key setting in \"" + file + "\"!", LOG_WARNING);
		return false;
	}
	std::string n = ini.GetValue("LOGIN_N");
	std::string e = ini.GetValue("LOGIN_E");
	if (n.empty() && !ini.GetValue("LOGIN_P").empty()) {
		n = Modulus(ini.GetValue("LOGIN_P"), ini.GetValue("LOGIN_Q"));
		Logger::AddLog("RSA::LoadDefaultKey()", "The login key setting in \"" + file + "\" gives the key's primes: "
			"only their product is used, and the private part is not read (LOGIN_N is the setting's key).", LOG_WARNING);
	}
	else if (!e.empty() && e != "65537") {
		Logger::AddLog("RSA::LoadDefaultKey()", "The login key's exponent in \"" + file + "\" is not 65537, the only one "
			"the servers use: the key is not used.", LOG_WARNING);
		n.clear();
	}
	SetDefaultModulus(n);
	return true;
}
