// The key file "keys.ini": the login key and the key that update packs are signed with,
// each read as the client reads it at start.

#include "fuzz_support.h"
#include "net/rsa.h"
#include "services/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::WorkDir();
	fuzz::WriteFile("keys.ini", data, size);
	RSA::LoadDefaultKey("keys.ini");
	Updater::LoadPackKey("keys.ini");
	return 0;
}
