#include "services/updater.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gmp.h>
#include <sys/stat.h>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "game/game.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "net/network.h"
#include "core/text.h"
#include "core/tools.h"
#include "gui/window.h"

std::atomic<bool> Updater::running(false);
std::atomic<bool> Updater::completed(false);
MUTEX Updater::lockUpdater;
std::string Updater::httpPort = "80";
std::atomic<int> Updater::readTimeout(10000);
std::string Updater::packKey = VELMORA_UPDATE_PACK_KEY;
uint32_t Updater::packKeyExponent = 65537;

namespace {

// An answer header longer than this is no header of the update server.
const size_t maxHeaderSize = 64 * 1024;
// A signature file is one block of the key's size.
const uint32_t maxSignatureSize = 4096;

int64_t NowMs() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The client only has a deadline for connecting: a server that stops sending would
// hold a request for ever. This closes the connection when no byte came for too long,
// which wakes the blocked read.
class ReadWatch {
public:
	ReadWatch(Client* client) : client(client), active(true), last(NowMs()) {
		watcher = std::thread([this]() {
			while (active.load()) {
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
				if (active.load() && NowMs() - last.load() > Updater::readTimeout.load()) {
					Logger::AddLog("Updater::ReadWatch()", "The update server stopped answering", LOG_WARNING);
					this->client->doClose();
					return;
				}
			}
		});
	}
	~ReadWatch() {
		active = false;
		watcher.join();
	}

	void Poke() {
		last = NowMs();
	}

private:
	Client* client;
	std::atomic<bool> active;
	std::atomic<int64_t> last;
	std::thread watcher;
};

// Text that goes into a request line or a header: blanks and control characters
// would let an address from a server list write requests of its own.
bool IsSafeRequestText(const std::string& text) {
	for (unsigned char c : text)
		if (c <= 32 || c == 127)
			return false;
	return true;
}

// A target folder must not climb out of the working directory.
bool IsSafeDirectory(const std::string& directory) {
	if (directory.empty())
		return false;
	size_t start = 0;
	while (true) {
		size_t end = directory.find_first_of("/\\", start);
		if (directory.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
			return false;
		if (end == std::string::npos)
			return directory[0] != '/';
		start = end + 1;
	}
}

// A form value that keeps letters, digits and "-._~" as they are.
std::string EncodeFormValue(const std::string& text) {
	static const char* hex = "0123456789abcdef";
	std::string out;
	for (unsigned char c : text) {
		if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
			out += (char)c;
		else {
			out += '%';
			out += hex[c >> 4];
			out += hex[c & 15];
		}
	}
	return out;
}

// Reads "Content-Length" like atol, digits only; false when the number is too large.
bool ParseLength(const std::string& header, uint32_t& length) {
	length = 0;
	size_t pos = header.find("CONTENT-LENGTH:");
	if (pos == std::string::npos)
		return true;
	pos += strlen("CONTENT-LENGTH:");
	size_t end = header.find("\r\n", pos);
	std::string text = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);

	size_t i = 0;
	while (i < text.size() && isspace((unsigned char)text[i]))
		i++;
	uint64_t value = 0;
	for (; i < text.size() && isdigit((unsigned char)text[i]); i++) {
		value = value * 10 + (uint64_t)(text[i] - '0');
		if (value > Updater::maxDownloadSize)
			return false;
	}
	length = (uint32_t)value;
	return true;
}

bool ReadFileBytes(const std::string& path, uint32_t limit, std::string& bytes) {
	FILE* file = fopen(path.c_str(), "rb");
	if (!file)
		return false;
	bytes.clear();
	char buffer[4096];
	size_t count;
	bool ok = true;
	while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0) {
		if (bytes.size() + count > limit) {
			ok = false;
			break;
		}
		bytes.append(buffer, count);
	}
	fclose(file);
	return ok;
}

void ShowMessage(const std::string& key) {
	// The message window with this text belongs to the window catalogue; until it
	// takes a text, the result is kept in the log.
	unsigned char language = Game::game ? Game::options.language : 0;
	Logger::AddLog("Updater::SendErrorReport()", key + ": " + Text::GetText(key, language), LOG_INFO);
}

// SHA-256, for checking the update packs.
class SHA256 {
public:
	SHA256() : length(0), used(0) {
		static const uint32_t init[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
			0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
		memcpy(state, init, sizeof(state));
	}

	void Add(const unsigned char* data, size_t size) {
		length += size;
		while (size > 0) {
			size_t take = std::min(size, (size_t)64 - used);
			memcpy(block + used, data, take);
			used += take;
			data += take;
			size -= take;
			if (used == 64) {
				Transform();
				used = 0;
			}
		}
	}

	std::string Finish() {
		uint64_t bits = length * 8;
		unsigned char pad = 0x80;
		Add(&pad, 1);
		unsigned char zero = 0;
		while (used != 56)
			Add(&zero, 1);
		unsigned char size[8];
		for (int i = 0; i < 8; i++)
			size[i] = (unsigned char)(bits >> (56 - 8 * i));
		Add(size, 8);

		std::string digest(32, '\0');
		for (int i = 0; i < 32; i++)
			digest[i] = (char)(state[i / 4] >> (24 - 8 * (i % 4)));
		return digest;
	}

private:
	static uint32_t Rotate(uint32_t x, int n) {
		return (x >> n) | (x << (32 - n));
	}

	void Transform() {
		static const uint32_t k[64] = {
			0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
			0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
			0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
			0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
			0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
			0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
			0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
			0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };

		uint32_t w[64];
		for (int i = 0; i < 16; i++)
			w[i] = ((uint32_t)block[4 * i] << 24) | ((uint32_t)block[4 * i + 1] << 16) |
				((uint32_t)block[4 * i + 2] << 8) | (uint32_t)block[4 * i + 3];
		for (int i = 16; i < 64; i++) {
			uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
			uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
			w[i] = w[i - 16] + s0 + w[i - 7] + s1;
		}

		uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
		uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
		for (int i = 0; i < 64; i++) {
			uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
			uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
			h = g;
			g = f;
			f = e;
			e = d + t1;
			d = c;
			c = b;
			b = a;
			a = t1 + t2;
		}
		state[0] += a;
		state[1] += b;
		state[2] += c;
		state[3] += d;
		state[4] += e;
		state[5] += f;
		state[6] += g;
		state[7] += h;
	}

	uint32_t state[8];
	unsigned char block[64];
	uint64_t length;
	size_t used;
};

// Whether signature is the PKCS #1 v1.5 signature of a SHA-256 digest under the
// pack key. The whole decoded block is compared with the one expected, so nothing
// of the signature is parsed.
bool VerifyDigest(const std::string& digest, const std::string& signature) {
	static const unsigned char digestInfo[19] = { 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
		0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20 };

	if (Updater::packKey.empty()) {
		Logger::AddLog("Updater::VerifyPack()", "No key is set to check the update packs", LOG_WARNING);
		return false;
	}

	mpz_t n, s, m;
	mpz_inits(n, s, m, NULL);
	bool ok = false;
	if (mpz_set_str(n, Updater::packKey.c_str(), 16) != 0 || mpz_sgn(n) <= 0)
		Logger::AddLog("Updater::VerifyPack()", "The key of the update packs is no hexadecimal number", LOG_WARNING);
	else {
		size_t k = (mpz_sizeinbase(n, 2) + 7) / 8;
		if (k >= sizeof(digestInfo) + 32 + 11 && signature.size() == k) {
			mpz_import(s, k, 1, 1, 1, 0, signature.data());
			if (mpz_cmp(s, n) < 0) {
				mpz_powm_ui(m, s, Updater::packKeyExponent, n);

				std::string expected(k, (char)0xFF);
				expected[0] = 0;
				expected[1] = 1;
				size_t tail = sizeof(digestInfo) + 32;
				expected[k - tail - 1] = 0;
				memcpy(&expected[k - tail], digestInfo, sizeof(digestInfo));
				memcpy(&expected[k - 32], digest.data(), 32);

				std::string block(k, '\0');
				size_t count = (mpz_sizeinbase(m, 2) + 7) / 8;
				if (mpz_sgn(m) != 0 && count <= k)
					mpz_export(&block[k - count], NULL, 1, 1, 1, 0, m);
				ok = (block == expected);
			}
		}
	}
	mpz_clears(n, s, m, NULL);
	return ok;
}

}

Updater::Updater() : httpClient(new(M_PLACE) Client()), container(NULL), stopping(false), downloaded(0), progress(0) { }

Updater::~Updater() {
	// Every loop still running uses this object: it is told to stop, its request (a name
	// lookup, a connection, a read) is cut short, and it is waited for before the client goes.
	stopping = true;
	running = false;
	httpClient->doClose();
	if (thread.joinable())
		thread.join();
	for (boost::thread& old : oldThreads)
		if (old.joinable())
			old.join();
	// A request of another thread (the login counter) ends as well before the client goes.
	{
		LOCKCLASS lockClass(lockUpdater);
		httpClient->doClose();
	}
	delete_debug(httpClient, M_PLACE);
}

void Updater::StartUpdating(std::string server, std::string location, std::string directory, bool checkVersion) {
	if (Windows::wnds && Game::game)
		Windows::wnds->OpenWindow(WND_UPDATE, Game::game);

	running = true;

	// A loop started before goes on; it is kept to be waited for at the end.
	if (thread.joinable())
		oldThreads.push_back(std::move(thread));
	thread = boost::thread([this, server, location, directory, checkVersion]() {
		UpdateLoop(server, location, directory, checkVersion);
	});
}

void Updater::StopUpdating() {
	running = false;
	// The transfer under way ends now, not after its next block.
	httpClient->doClose();
}

void Updater::UpdateLoop(std::string server, std::string location, std::string directory, bool checkVersion) {
	const std::string function = "Updater::UpdateLoop()";

	INILoader ini;
	int64_t version = 0;
	int files = 0;
	bool safe = IsSafeDirectory(directory);
	if (!safe)
		Logger::AddLog(function, "Refused to update \"" + directory + "\": it leaves the working directory", LOG_WARNING);
	else {
		ini.OpenFile(directory + "/updater.ini");
		mkdir(directory.c_str(), 0777);
		version = atoll(ini.GetValue("VERSION", 0).c_str());
		if (version < 0 || version >= INT32_MAX) {
			Logger::AddLog(function, "\"" + directory + "/updater.ini\" holds no pack number; starting from 0", LOG_WARNING);
			version = 0;
		}
	}

	while (safe && running) {
		std::string filename = "update" + value2str(version + 1) + ".pak";
		if (!CheckFile(server, location, filename))
			break;

		downloaded = 0;
		progress = 0;
		UpdateContainer(filename, &downloaded, &progress);

		if (!DownloadFile(server, location, directory, filename, &downloaded, &progress))
			break;
		if (!running)
			break;

		std::string packFile = directory + "/" + filename;
		std::string signatureFile = packFile + ".sig";
		if (!DownloadFile(server, location, directory, filename + ".sig", NULL, NULL) || !running) {
			RemoveEx(packFile);
			RemoveEx(signatureFile);
			break;
		}
		if (!VerifyPackFile(packFile, signatureFile)) {
			RemoveEx(packFile);
			break;
		}

		// The pack is opened where it was written, whether or not the folder begins with "./".
		std::string packPath = packFile;
		if (!FileManager::fileManager) {
			Logger::AddLog(function, "No file manager to extract \"" + packPath + "\"", LOG_WARNING);
			RemoveEx(packFile);
			break;
		}
		// A pack that could not be written whole is not recorded: the next start tries it again.
		bool extracted = FileManager::fileManager->ExtractPAK(packPath, directory);
		RemoveEx(packFile);
		if (!extracted) {
			Logger::AddLog(function, "Not every file of \"" + packPath + "\" could be written", LOG_WARNING);
			break;
		}

		ini.SetValue("VERSION", value2str(version + 1), 0);
		if (!ini.SaveFile(directory + "/updater.ini"))
			Logger::AddLog(function, "Cannot write \"" + directory + "/updater.ini\"", LOG_WARNING);

		version++;
		files++;
	}

	if (checkVersion && files > 0) {
		completed = true;
		Game::PostQuit();
		Game::running = false;
	}

	// The windows belong to the main thread, which may be destroying them right now.
	Game::AddTask([]() {
		if (Windows::wnds)
			Windows::wnds->CloseWindows(WND_UPDATE, false);
	});
}

void Updater::SignalAddFunction(Callback function) {
	signal.PushFunction(function);
}

void Updater::SignalExecute() {
	if (signal.IsExecutable())
		signal.Execute(false);
	signal.Clear();
}

void Updater::SignalClear() {
	signal.Clear();
}

void Updater::SetContainer(WindowElementContainer* container) {
	LOCKCLASS lockClass(lockContainer);
	this->container = container;
}

void Updater::UpdateContainer(std::string, std::atomic<uint32_t>*, std::atomic<uint8_t>*) {
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(lockContainer);
	if (!container)
		return;
	// Not built yet.
}

bool Updater::OpenRequest(std::string server, std::string file, std::string& host, std::string& path,
	const char* function)
{
	if (httpClient->Connected())
		httpClient->doClose();

	if (server.empty() || stopping)
		return false;

	size_t slash = server.find('/');
	host = server.substr(0, slash);
	path = (slash == std::string::npos ? std::string() : server.substr(slash));
	if (host.empty() || !IsSafeRequestText(server) || !IsSafeRequestText(file)) {
		Logger::AddLog(function, "Refused to ask \"" + server + "\" for \"" + file + "\"", LOG_WARNING);
		return false;
	}

	httpClient->Connect(host.c_str(), httpPort.c_str());
	return httpClient->Connected();
}

std::string Updater::ReadHeader(bool* complete) {
	std::string header;
	*complete = false;
	char c;
	while (header.size() < maxHeaderSize && httpClient->syncRead(&c, 1, false) == 1) {
		header += c;
		if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0) {
			*complete = true;
			break;
		}
	}
	for (char& ch : header)
		ch = (char)toupper((unsigned char)ch);
	return header;
}

bool Updater::CheckFile(std::string server, std::string location, std::string filename) {
	LOCKCLASS lockClass(lockUpdater);

	std::string host, path;
	if (!OpenRequest(server, location + "/" + filename, host, path, "Updater::CheckFile()"))
		return false;
	std::string target = path + "/" + location + "/" + filename;

	std::string header;
	{
		ReadWatch watch(httpClient);
		std::string request = "GET " + target + " HTTP/2.0\r\n" + "Host: " + host + "\r\n" +
			"Connection: Close\r\n\r\n";
		httpClient->syncWrite(request.data(), (unsigned int)request.size(), false);
		bool complete;
		header = ReadHeader(&complete);
	}
	httpClient->doClose();

	return header.find("200 OK") == 9;
}

bool Updater::DownloadFile(std::string server, std::string location, std::string directory, std::string filename,
	std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress)
{
	LOCKCLASS lockClass(lockUpdater);

	const char* function = "Updater::DownloadFile()";
	std::string host, path;
	if (!OpenRequest(server, location + "/" + filename, host, path, function))
		return false;
	std::string target = path + "/" + location + "/" + filename;

	ReadWatch watch(httpClient);
	std::string request = "GET " + target + " HTTP/2.0\r\n" + "Host: " + host + "\r\n" +
		"Request-Header: Content-Length\r\n" + "Connection: Close\r\n\r\n";
	httpClient->syncWrite(request.data(), (unsigned int)request.size(), false);

	bool complete;
	std::string header = ReadHeader(&complete);
	uint32_t length = 0;
	if (!complete || !ParseLength(header, length)) {
		Logger::AddLog(function, "Refused the answer for \"" + target + "\": " +
			(complete ? "it announces too many bytes" : "its header is cut or too long"), LOG_WARNING);
		httpClient->doClose();
		return false;
	}

	// The file gets its name only once every announced byte is there, so that a cut
	// download never passes for a whole one.
	std::string file = directory + "/" + filename;
	std::string partFile = file + ".part";
	FILE* out = fopen(partFile.c_str(), "wb");
	if (!out) {
		Logger::AddLog(function, "Cannot create \"" + partFile + "\"", LOG_WARNING);
		httpClient->doClose();
		return false;
	}

	uint32_t received = 0;
	bool written = true;
	char buffer[1024];
	while (running && received < length) {
		unsigned int want = (unsigned int)std::min<uint32_t>(sizeof(buffer), length - received);
		unsigned int count = httpClient->syncRead(buffer, want, false);
		if (count == 0)
			break;
		watch.Poke();
		if (fwrite(buffer, 1, count, out) != count)
			written = false;
		received += count;
		if (downloaded)
			*downloaded = received;
		if (progress)
			*progress = (uint8_t)((uint64_t)received * 100 / length);
	}
	if (fclose(out) != 0)
		written = false;
	httpClient->doClose();

	if (!running) {
		remove(partFile.c_str());
		return true;
	}
	if (received < length || !written) {
		Logger::AddLog(function, "\"" + filename + "\" arrived incomplete (" + value2str(received) + " of " +
			value2str(length) + " bytes); it is dropped", LOG_WARNING);
		remove(partFile.c_str());
		return true;
	}
	if (rename(partFile.c_str(), file.c_str()) != 0) {
		Logger::AddLog(function, "Cannot name the download \"" + file + "\"", LOG_WARNING);
		remove(partFile.c_str());
		return false;
	}
	return true;
}

void Updater::IncCounter(std::string server) {
	// The host is taken before the updater's lock: the game's lock comes first.
	std::string loginHost = Game::game ? Game::game->GetHost().host : std::string();

	LOCKCLASS lockClass(lockUpdater);

	if (server.empty() || loginHost.empty())
		return;
	std::string host, path;
	if (!OpenRequest(server, "count.php", host, path, "Updater::IncCounter()"))
		return;

	// The host is typed by the player or read from a server list: encoded, it stays
	// one value of the form.
	std::string body = "host=" + EncodeFormValue(loginHost);
	std::string request = "POST " + path + "/count.php HTTP/2.0\r\n" + "Host: " + host + "\r\n" +
		"Connection: Close\r\n" + "Content-Type: application/x-www-form-urlencoded\r\n" +
		"Content-Length: " + value2str(body.size()) + "\r\n\r\n" + body + "\r\n\r\n";
	{
		ReadWatch watch(httpClient);
		httpClient->syncWrite(request.data(), (unsigned int)request.size(), false);
	}
	httpClient->doClose();
}

void Updater::SendErrorReport(std::string server, std::string player, std::string* titlePtr, std::string* descPtr) {
	// The result is shown once the updater's lock is free: the message window takes
	// the window lock, which comes before it.
	bool sent = false;
	if (titlePtr && descPtr) {
		LOCKCLASS lockClass(lockUpdater);

		std::string body = "player=" + EncodeText(player) + "&title=" + EncodeText(*titlePtr) +
			"&desc=" + EncodeText(*descPtr);

		std::string host, path;
		if (OpenRequest(server, "reporter.php", host, path, "Updater::SendErrorReport()")) {
			std::string request = "POST " + path + "/reporter.php HTTP/2.0\r\n" + "Host: " + host + "\r\n" +
				"Connection: Close\r\n" + "Content-Type: application/x-www-form-urlencoded\r\n" +
				"Content-Length: " + value2str(body.size()) + "\r\n\r\n" + body + "\r\n\r\n";
			{
				ReadWatch watch(httpClient);
				httpClient->syncWrite(request.data(), (unsigned int)request.size(), false);
			}
			httpClient->doClose();
			sent = true;
		}
	}
	ShowMessage(sent ? "REPORTERROR_SENT" : "REPORTERROR_FAILED");
}

std::string Updater::EncodeText(const std::string& text) {
	static const char* hex = "0123456789abcdef";
	std::string out;
	out.reserve(text.size() * 3);
	for (unsigned char c : text) {
		out += '%';
		out += hex[c >> 4];
		out += hex[c & 15];
	}
	return out;
}

std::string Updater::Digest(const std::string& data) {
	SHA256 sha;
	sha.Add((const unsigned char*)data.data(), data.size());
	return sha.Finish();
}

bool Updater::VerifyPack(const std::string& data, const std::string& signature) {
	return VerifyDigest(Digest(data), signature);
}

bool Updater::VerifyPackFile(std::string packPath, std::string signaturePath) {
	const std::string function = "Updater::VerifyPackFile()";

	std::string signature;
	bool haveSignature = ReadFileBytes(signaturePath, maxSignatureSize, signature);
	RemoveEx(signaturePath);

	FILE* file = fopen(packPath.c_str(), "rb");
	if (!haveSignature || !file) {
		if (file)
			fclose(file);
		Logger::AddLog(function, "\"" + packPath + "\" or its signature did not arrive whole; it is not applied", LOG_WARNING);
		return false;
	}

	SHA256 sha;
	unsigned char buffer[65536];
	size_t count;
	while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
		sha.Add(buffer, count);
	bool readError = ferror(file) != 0;
	fclose(file);

	if (readError || !VerifyDigest(sha.Finish(), signature)) {
		Logger::AddLog(function, "\"" + packPath + "\" is not signed by the update server; it is not applied", LOG_WARNING);
		return false;
	}
	return true;
}
