/*
 * Tests the updater from the text of its requests up to whole update loops on their own threads. A
 * fake HTTP server, or nginx where it is installed, hands out packs that the test's own RSA key
 * has signed, and the tests then look at the files, the version in updater.ini, the log and the
 * queued tasks. Answers can also be parsed from memory, which shows how many bytes were consumed.
 * The updater's settings are static, as are the game's task queue and the client's lookup
 * function, so whatever a test changes has to be put back before the next one runs.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/filemanager.h"
#include "game/game.h"
#include "core/iniloader.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/selfrun.h"
#include "support/temp_tree.h"
#include "core/tools.h"
#include "services/updater.h"
#include "net/network.h"
#include "net/signature.h"

namespace {

// An RSA key made for the test, which signs packs as the update server would.
class TestKey {
public:
	// Draws two primes, multiplies them into n and keeps the private exponent d for Sign. The
	// modulus is also stored as hex text, the form Updater::packKey takes.
	TestKey() {
		mpz_inits(n, d, NULL);
		gmp_randstate_t random;
		gmp_randinit_default(random);
		// A fixed seed gives the same key in every run, so a failure can be repeated.
		gmp_randseed_ui(random, 860);
		mpz_t p, q, phi, e;
		mpz_inits(p, q, phi, e, NULL);
		mpz_set_ui(e, 65537);
		// Draws new primes when e has no inverse modulo phi, because then no private exponent
		// exists. mpz_invert returns 0 in that case.
		do {
			mpz_urandomb(p, random, 512);
			// With bit 511 set each factor is at least 2^511, so n is at least 2^1022 and needs
			// 1023 or 1024 bits. Sign's block length rounds to 128 bytes in both cases.
			mpz_setbit(p, 511);
			mpz_nextprime(p, p);
			mpz_urandomb(q, random, 512);
			mpz_setbit(q, 511);
			mpz_nextprime(q, q);
			mpz_mul(n, p, q);
			// n has to be computed before this, since p and q are overwritten here with p-1 and
			// q-1 to build phi.
			mpz_sub_ui(p, p, 1);
			mpz_sub_ui(q, q, 1);
			mpz_mul(phi, p, q);
		} while (mpz_invert(d, e, phi) == 0);
		mpz_clears(p, q, phi, e, NULL);
		gmp_randclear(random);

		// Given NULL, GMP allocates the text itself, so it has to go back through GMP's own free
		// function, with its size including the final zero.
		char* text = mpz_get_str(NULL, 16, n);
		modulus = text;
		void (*freeFunction)(void*, size_t);
		mp_get_memory_functions(NULL, NULL, &freeFunction);
		freeFunction(text, strlen(text) + 1);
	}
	~TestKey() {
		mpz_clears(n, d, NULL);
	}

	// Builds a PKCS#1 v1.5 block around the SHA-256 digest and raises it to d modulo n. The result
	// has the length of the modulus, which a verifier expects.
	std::string Sign(const std::string& data) {
		static const unsigned char digestInfo[19] = { 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
			0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20 };
		// Modulus length in bytes, rounded up: 1023 and 1024 bits both give 128.
		size_t k = (mpz_sizeinbase(n, 2) + 7) / 8;
		// With k = 128 the layout is 00 01, then FF in bytes 2 to 75, 00 at 76, the 19-byte prefix
		// at 77 and the 32-byte digest at 96, which ends exactly at the block's end.
		std::string block(k, (char)0xFF);
		block[0] = 0;
		block[1] = 1;
		block[k - 52] = 0;
		memcpy(&block[k - 51], digestInfo, 19);
		std::string digest = Signature::SHA256(data);
		memcpy(&block[k - 32], digest.data(), 32);

		mpz_t m;
		mpz_init(m);
		// Reads the block as one number, most significant byte first. Its leading zero byte keeps
		// it below n, which the RSA operation requires.
		mpz_import(m, k, 1, 1, 1, 0, block.data());
		mpz_powm(m, m, d, n);
		std::string signature(k, '\0');
		// mpz_export writes no leading zero bytes, so a shorter result is moved to the right: 127
		// bytes start at index 1 and index 0 stays zero. Without this such a signature would be
		// shifted and fail.
		size_t count = (mpz_sizeinbase(m, 2) + 7) / 8;
		mpz_export(&signature[k - count], NULL, 1, 1, 1, 0, m);
		mpz_clear(m);
		return signature;
	}

	// Lower-case hex without a prefix.
	std::string modulus;

private:
	// GMP storage owned by this object and released by the destructor. A copy would share it and
	// release it twice, so Key() hands out a reference.
	mpz_t n, d;
};

// Debian's nginx serving a folder on a loopback port, started and stopped by the test. A machine
// without it skips the test with a clear message; tools/install-deps.sh installs it.
class Nginx {
public:
	// Returns with problem empty once the server accepts connections; otherwise problem says why
	// it is not usable. Nothing is thrown, so the caller has to look at problem first.
	Nginx() {
		const char* candidates[] = { "/usr/sbin/nginx", "/usr/bin/nginx" };
		// The loop does not stop at a match, so the later path wins when both can be executed.
		for (const char* candidate : candidates)
			if (access(candidate, X_OK) == 0)
				binary = candidate;
		if (binary.empty()) {
			problem = "nginx is not installed (tools/install-deps.sh installs it)";
			return;
		}

		// A port that was just free.
		int probe = socket(AF_INET, SOCK_STREAM, 0);
		// The port stays 0, which lets bind pick a free one. getsockname reads which it was, and
		// closing the probe frees it for nginx.
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(probe, (sockaddr*)&address, sizeof(address));
		socklen_t size = sizeof(address);
		getsockname(probe, (sockaddr*)&address, &size);
		port = ntohs(address.sin_port);
		close(probe);

		// One process, no daemon, every path in the test's own folder: no user switch, no system file.
		std::string dir = folder.path;
		root = dir + "/www";
		mkdir(root.c_str(), 0777);
		mkdir((dir + "/tmp").c_str(), 0777);
		WriteTestFile(dir + "/nginx.conf",
			"daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\n"
			"error_log " + dir + "/error.log;\nevents { worker_connections 64; }\n"
			"http {\n  access_log off;\n  default_type application/octet-stream;\n"
			"  client_body_temp_path " + dir + "/tmp/body;\n  proxy_temp_path " + dir + "/tmp/proxy;\n"
			"  fastcgi_temp_path " + dir + "/tmp/fastcgi;\n  uwsgi_temp_path " + dir + "/tmp/uwsgi;\n"
			"  scgi_temp_path " + dir + "/tmp/scgi;\n"
			"  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + root + ";\n  }\n}\n");

		pid = fork();
		if (pid == 0) {
			// Both output streams are silenced in the child, so the text for a failed start is
			// taken from error.log in the test's folder.
			int null = open("/dev/null", O_RDWR);
			dup2(null, 1);
			dup2(null, 2);
			execl(binary.c_str(), binary.c_str(), "-p", dir.c_str(), "-c", (dir + "/nginx.conf").c_str(), (char*)NULL);
			// Reached only when execl failed. _exit ends the child without running the exit
			// handlers and buffer flushes it inherited from the test process.
			_exit(127);
		}
		// Up to 500 tries with 10 ms between them, so about five seconds for a slow start.
		for (int i = 0; i < 500; i++) {
			if (Answers())
				return;
			int status;
			// The child has ended and has now been reaped. Setting pid to -1 keeps the destructor
			// from signalling a number the system may have given to another process.
			if (waitpid(pid, &status, WNOHANG) == pid) {
				pid = -1;
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		problem = "nginx did not start: " + ReadTestFile(dir + "/error.log");
	}

	// Also covers a server that ran but did not answer in time, as pid is still set then. The wait
	// leaves no zombie, and it ends before the members, the folder among them, are destroyed.
	~Nginx() {
		if (pid > 0) {
			kill(pid, SIGTERM);
			int status;
			waitpid(pid, &status, 0);
		}
	}

	std::string binary;
	// Empty only while the server is usable; otherwise the text shown for the skipped test.
	std::string problem;
	std::string root;
	uint16_t port = 0;

private:
	// A completed connection is enough to show that nginx listens; no request is sent.
	bool Answers() {
		int s = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(port);
		bool ok = connect(s, (sockaddr*)&address, sizeof(address)) == 0;
		close(s);
		return ok;
	}

	TempTree folder;
	pid_t pid = -1;
};

// The key is made on first use and then shared, because searching for two 512-bit primes in each
// test would be slow.
TestKey& Key() {
	static TestKey key;
	return key;
}

// Fixture that joins a working tree, a fake server, a FileManager and an updater pointed at that
// server. Tests call the updater directly or let it start its loop on a thread, and build their
// packs with MakePack.
class UpdaterTest : public WorkingTreeTest {
protected:
	void SetUp() override {
		WorkingTreeTest::SetUp();
		files.reset(new FileManager());
		// The server is a member and exists before SetUp runs, so its port is already known. The
		// updater reads the port from this static setting and not from the address.
		Updater::httpPort = std::to_string(server.port);
		Updater::packKey = Key().modulus;
		Updater::running = true;
		address = "127.0.0.1";
	}
	// The updater goes first: its destructor waits for loops that are still running, and those use
	// the settings and the FileManager released below.
	void TearDown() override {
		updater.reset();
		Updater::running = false;
		Updater::completed = false;
		// Static values outlive the fixture, so they are put back by hand for the tests that
		// follow.
		Updater::httpPort = "80";
		Updater::packKey = "";
		Updater::readTimeout = 10000;
		// Loops leave tasks for the main thread. Those not run by the test would stay queued for a
		// later one.
		Game::taskManager.Clear();
		files.reset();
		WorkingTreeTest::TearDown();
	}

	// A pack holding the files given, as the update server keeps it.
	std::string MakePack(const std::map<std::string, std::string>& contents) {
		// Files left from an earlier pack would otherwise be packed too.
		RemoveEx("pack_source");
		for (const auto& file : contents)
			WriteTestFile("pack_source/" + file.first, file.second);
		// A scrambled pack: compressing is slow under the sanitizers and tests nothing here.
		EXPECT_TRUE(files->CompilePAK("pack_source", "made.pak", 1234));
		// The pack is kept in memory and its files are removed, so what a test later finds in the
		// tree was put there by the updater or by the test itself.
		std::string pack = ReadTestFile("made.pak");
		RemoveEx("pack_source");
		RemoveEx("made.pak");
		return pack;
	}

	// The version recorded in a folder's updater.ini, or an empty string when that cannot be
	// opened. Tests read the empty result as "no pack was applied".
	std::string Version(const std::string& directory) {
		INILoader ini;
		if (!ini.OpenFile(directory + "/updater.ini"))
			return "";
		return ini.GetValue("VERSION");
	}

	FakeHTTPServer server;
	std::unique_ptr<FileManager> files;
	// A test may reset this early to wait for its loops; the reset in TearDown then does nothing.
	std::unique_ptr<Updater> updater { new Updater() };
	std::string address;
};

}

// Each byte becomes a percent sign and two lower-case hex digits, letters included: "a" is 0x61
// and gives %61.
TEST(UpdaterCodingTest, Encoding) {
	EXPECT_EQ(Updater::EncodeText("abc"), "%61%62%63");
	// A byte above 0x7F shows that a negative char is not widened: it has to give %ff and not a
	// longer number.
	EXPECT_EQ(Updater::EncodeText("a/b\xFF"), "%61%2f%62%ff");
	EXPECT_EQ(Updater::EncodeText(""), "");
}

TEST(UpdaterCodingTest, OnlyPacksSignedWithThePackKeyPass) {
	// Without the fixture nobody resets the key, so the test sets it and empties it again at its
	// end.
	Updater::packKey = Key().modulus;
	const std::string pack = "the bytes of a pack";
	std::string signature = Key().Sign(pack);

	EXPECT_TRUE(Updater::VerifyPack(pack, signature));
	EXPECT_FALSE(Updater::VerifyPack(pack + "x", signature));
	std::string changed = signature;
	// One flipped bit in the middle keeps the length right, so only the RSA check itself can
	// refuse it.
	changed[changed.size() / 2] ^= 1;
	EXPECT_FALSE(Updater::VerifyPack(pack, changed));
	// One byte short, so the length no longer fits the modulus.
	EXPECT_FALSE(Updater::VerifyPack(pack, signature.substr(1)));
	EXPECT_FALSE(Updater::VerifyPack(pack, ""));
	// The right length, but as a number it is larger than the modulus.
	EXPECT_FALSE(Updater::VerifyPack(pack, std::string(signature.size(), '\xFF')));

	Updater::packKey = "";
	EXPECT_FALSE(Updater::VerifyPack(pack, signature));
	Updater::packKey = "not hex";
	EXPECT_FALSE(Updater::VerifyPack(pack, signature));
	Updater::packKey = "";
}

// The status code alone decides whether a file exists, and it has to stand exactly in its place on
// the first line.
TEST_F(UpdaterTest, CheckFileWritesTheRequestAndReadsTheStatus) {
	struct Case {
		const char* answer;
		bool exists;
	};
	// "200 ok" passes, so the case of the reason text does not matter. A "200 OK" in a later
	// header, a second blank before the code, 2000 and a line without the HTTP version are not
	// taken for it.
	const Case cases[] = {
		{ "HTTP/1.0 200 OK\r\n\r\n", true },
		{ "HTTP/1.1 200 ok\r\nContent-Length: 0\r\n\r\n", true },
		{ "HTTP/1.1 404 Not Found\r\n\r\n", false },
		{ "HTTP/1.1 302 Found\r\nX-Note: 200 OK\r\n\r\n", false },
		{ "HTTP/1.1  200 OK\r\n\r\n", false },
		{ "HTTP/1.1 2000 OK\r\n\r\n", false },
		{ "200 OK\r\n\r\n", false },
		{ "", false },
	};
	for (const Case& c : cases) {
		std::string answer = c.answer;
		// The handler runs on the server's side, so it holds its own copy of the answer.
		server.SetHandler([answer](int s, const std::string&) { FakeHTTPServer::Send(s, answer); });
		EXPECT_EQ(updater->CheckFile(address, "data", "update1.pak"), c.exists) << c.answer;
	}

	// Without a handler the server still records what it was asked.
	server.SetHandler(NULL);
	// What follows the host in the address becomes the start of the path. The Host header below
	// carries only the host and the port.
	updater->CheckFile(address + "/update", "data/860", "update1.pak");
	std::vector<std::string> requests = server.Requests();
	// One request for each of the eight cases and one for the call above, which is therefore at
	// index 8.
	ASSERT_EQ(requests.size(), 9u);
	std::string host = "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n";
	EXPECT_EQ(requests[0], "GET /data/update1.pak HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
	EXPECT_EQ(requests[8], "GET /update/data/860/update1.pak HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
}

TEST_F(UpdaterTest, RequestsThatCannotBeMadeAnswerFalse) {
	// The server would answer 200, so a false result can only come from the updater refusing to
	// send. The empty request list below confirms it.
	server.SetHandler([](int s, const std::string&) { FakeHTTPServer::Send(s, "HTTP/1.1 200 OK\r\n\r\n"); });
	EXPECT_FALSE(updater->CheckFile("", "data", "update1.pak"));
	EXPECT_FALSE(updater->DownloadFile("", "data", ".", "update1.pak", NULL, NULL));
	// Blanks and line breaks from a server list never reach the request.
	EXPECT_FALSE(updater->CheckFile("127.0.0.1/x HTTP/1.1\r\nX-Evil: 1", "data", "update1.pak"));
	EXPECT_FALSE(updater->CheckFile(address, "data/8 60", "update1.pak"));
	EXPECT_FALSE(updater->DownloadFile(address, "data\r\n", ".", "update1.pak", NULL, NULL));
	EXPECT_FALSE(updater->CheckFile("/path-only", "data", "update1.pak"));
	EXPECT_TRUE(server.Requests().empty());

	// Nobody listens on the port any more.
	uint16_t port;
	{
		// Takes a port and gives it up at the end of the block, so connecting to it is refused.
		FakeHTTPServer gone;
		port = gone.port;
	}
	Updater::httpPort = std::to_string(port);
	EXPECT_FALSE(updater->CheckFile(address, "data", "update1.pak"));
	EXPECT_FALSE(updater->DownloadFile(address, "data", ".", "update1.pak", NULL, NULL));
}

// A download has two outcomes to tell apart: the return value says whether the answer's header was
// accepted, and the file on disk says whether the body came whole.
TEST_F(UpdaterTest, DownloadKeepsOnlyWholeFiles) {
	const std::string body(3000, 'p');
	// result is the return value, file says whether update1.pak stays, and content is what it then
	// holds. A body that breaks off gives true without a file.
	struct Case {
		const char* what;
		std::string answer;
		bool result;
		bool file;
		std::string content;
	};
	// In the chunked case 0x400 is 1024 and 0x7B8 is 1976, together the 3000 bytes of the body;
	// the extension and the trailer are ignored. The huge length does not fit 64 bits and is
	// refused with the header.
	const std::vector<Case> cases = {
		{ "whole", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body, true, true, body },
		{ "two blanks, lower case", "HTTP/1.1 200 OK\r\ncontent-length:  3000\r\n\r\n" + body, true, true, body },
		{ "no length: up to the close", "HTTP/1.1 200 OK\r\n\r\n" + body, true, true, body },
		{ "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
			"400\r\n" + body.substr(0, 1024) + "\r\n" + "7B8;ext=1\r\n" + body.substr(1024) + "\r\n0\r\nX-Trailer: 1\r\n\r\n",
			true, true, body },
		{ "chunked without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
			"400\r\n" + body.substr(0, 1024) + "\r\n", true, false, "" },
		{ "chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
			true, false, "" },
		{ "not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false, false, "" },
		{ "cut short", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body.substr(0, 1500), true, false, "" },
		{ "huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n" + body, false, false, "" },
		{ "header cut", "HTTP/1.1 200 OK\r\nContent-Len", false, false, "" },
	};
	for (const Case& c : cases) {
		std::string answer = c.answer;
		server.SetHandler([answer](int s, const std::string&) { FakeHTTPServer::Send(s, answer); });
		std::atomic<uint32_t> downloaded(0);
		std::atomic<uint8_t> progress(0);
		EXPECT_EQ(updater->DownloadFile(address, "data", ".", "update1.pak", &downloaded, &progress), c.result) << c.what;
		EXPECT_EQ(TestFileExists("update1.pak"), c.file) << c.what;
		// The body is written under the .part name while it arrives. That name has to be gone
		// after success and failure alike.
		EXPECT_FALSE(TestFileExists("update1.pak.part")) << c.what;
		if (c.file) {
			EXPECT_EQ(ReadTestFile("update1.pak"), c.content) << c.what;
		}
		if (c.file && !c.content.empty())
			EXPECT_EQ(downloaded.load(), 3000u) << c.what;
		// The search is case-sensitive, so of the cases that leave a file only the first is held
		// to 100. Without a length there is no total to work out a percentage from.
		if (c.file && c.answer.find("Length") != std::string::npos)
			EXPECT_EQ(progress.load(), 100) << c.what;
		// The next case must not find this file and take it for its own.
		RemoveEx("update1.pak");
	}
	EXPECT_EQ(server.Requests()[0], "GET /data/update1.pak HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
		"\r\nConnection: close\r\n\r\n");

	// A download into a folder that does not exist creates nothing.
	server.ServeFiles({ { "/data/update1.pak", body } });
	EXPECT_FALSE(updater->DownloadFile(address, "data", "./missing", "update1.pak", NULL, NULL));

	// Stopped before it began: nothing stays.
	Updater::running = false;
	// True because the header was accepted; the stop only drops the body.
	EXPECT_TRUE(updater->DownloadFile(address, "data", ".", "update1.pak", NULL, NULL));
	EXPECT_FALSE(TestFileExists("update1.pak"));
	EXPECT_FALSE(TestFileExists("update1.pak.part"));
}

// An answer read from memory, as the fuzz target feeds them: whole reads up to its end.
class MemoryAnswer : public Updater::AnswerSource {
public:
	explicit MemoryAnswer(const std::string& bytes) : bytes(bytes) { }

	// Capping by the bytes left keeps position from passing the end, so the subtraction cannot
	// wrap. At the end the result is 0, which the parser sees as a closed connection.
	unsigned int Read(char* data, unsigned int count) override {
		unsigned int read = (unsigned int)std::min<size_t>(count, bytes.size() - position);
		memcpy(data, bytes.data() + position, read);
		position += read;
		return read;
	}

	std::string bytes;
	// How far the parser has read; tests compare it with the answer's length.
	size_t position = 0;
};

// Parses answers without a socket. A bad header is refused and gives false; a bad body gives true,
// but its file is dropped. The log has to name which of the two it was.
TEST_F(UpdaterTest, BadAnswersAreRefusedOrDroppedWithAReason) {
	struct Case {
		const char* what;
		std::string answer;
		bool result;
	};
	const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
	// In "chunk shorter than its size" ten bytes follow the size line; nine go to the chunk, which
	// leaves a single line feed where its closing line break is due. 0x20000001 and 536870913 are
	// the same number, one byte more than 512 MiB.
	const std::vector<Case> cases = {
		{ "chunk longer than its size", chunked + "3\r\nabcdef\r\n0\r\n\r\n", true },
		{ "chunk shorter than its size", chunked + "9\r\nabc\r\n0\r\n\r\n", true },
		{ "chunk past the download limit", chunked + "20000001\r\nabc", true },
		{ "chunk size past 64 bits", chunked + "FFFFFFFFFFFFFFFFFFFFF\r\nabc", true },
		{ "length past the download limit", "HTTP/1.1 200 OK\r\nContent-Length: 536870913\r\n\r\nabc", false },
		{ "two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc", false },
		{ "length and chunks together", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
			"3\r\nabc\r\n0\r\n\r\n", false },
		{ "header past its limit", "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70000, 'x') + "\r\n\r\nabc", false },
		{ "header cut after the status line", "HTTP/1.1 200 OK\r\n", false },
	};
	for (const Case& c : cases) {
		// A new capture for each case, so the count below belongs to that case alone.
		LogCapture log;
		MemoryAnswer answer(c.answer);
		EXPECT_EQ(Updater::ReceiveFile(answer, "/update1.pak", ".", "update1.pak", NULL, NULL), c.result) << c.what;
		EXPECT_FALSE(TestFileExists("update1.pak")) << c.what;
		EXPECT_FALSE(TestFileExists("update1.pak.part")) << c.what;
		EXPECT_EQ(log.Count(c.result ? "arrived incomplete" : "Refused the answer"), 1) << c.what << "\n" << log.Text();
		RemoveEx("update1.pak");
	}

	// The check needs a whole header too.
	MemoryAnswer cut("HTTP/1.1 200 OK\r\n");
	// The status line says 200, but the blank line that ends the header did not come.
	EXPECT_FALSE(Updater::ReadCheckAnswer(cut));
}

TEST_F(UpdaterTest, AnswersAreReadUpToTheirEndAndNoFurther) {
	// A second answer placed right behind the first. Reading even one byte too many would move
	// position past the first one's end.
	const std::string after = "HTTP/1.1 404 Not Found\r\n\r\n";
	const std::string answers[] = {
		"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde",
		"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n3;x=1\r\ncde\r\n0\r\nX-Sum: 1\r\n\r\n",
	};
	for (const std::string& bytes : answers) {
		MemoryAnswer answer(bytes + after);
		std::atomic<uint32_t> downloaded(0);
		EXPECT_TRUE(Updater::ReceiveFile(answer, "/update1.pak", ".", "update1.pak", &downloaded, NULL)) << bytes;
		EXPECT_EQ(ReadTestFile("update1.pak"), "abcde") << bytes;
		EXPECT_EQ(downloaded.load(), 5u) << bytes;
		// For the chunked answer this includes the last chunk, its trailer line and the blank line
		// after it.
		EXPECT_EQ(answer.position, bytes.size()) << bytes;
		RemoveEx("update1.pak");

		MemoryAnswer check(bytes + after);
		EXPECT_TRUE(Updater::ReadCheckAnswer(check)) << bytes;
		// The check stops after the header and leaves the body unread. In the first answer the
		// blank line is found at 34, so position has to be 38 of 43 bytes.
		EXPECT_EQ(check.position, bytes.find("\r\n\r\n") + 4) << bytes;
	}
}

TEST_F(UpdaterTest, AServerThatStopsAnsweringDoesNotHoldTheRequest) {
	// Lowered from the 10000 TearDown sets, so that the test ends long before the server gives up
	// its wait.
	Updater::readTimeout = 200;
	std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
	// Sends 3 of 100 promised bytes and then holds the connection open for up to five seconds, so
	// the client's own timeout has to end the download. The flag is shared because the handler may
	// still run after the test.
	server.SetHandler([release](int s, const std::string&) {
		FakeHTTPServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
		for (int i = 0; i < 500 && !release->load(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	});
	// The header came whole, so the result is true although the file is dropped.
	EXPECT_TRUE(updater->DownloadFile(address, "data", ".", "update1.pak", NULL, NULL));
	EXPECT_FALSE(TestFileExists("update1.pak"));
	release->store(true);
}

TEST_F(UpdaterTest, CounterPostsTheLoginHost) {
	server.SetHandler(NULL);
	// No Game exists yet, so there is no login host to count and nothing is sent.
	updater->IncCounter(address);
	EXPECT_TRUE(server.Requests().empty());

	Game game;
	Host host;
	host.host = "play.example.org";
	game.SetHost(host);
	// An empty address sends nothing either, so the first recorded request belongs to the next
	// call.
	updater->IncCounter("");
	updater->IncCounter(address + "/update");
	// Unescaped, the & and = would start a second form field. Escaped, the value is a%26b%3dc,
	// nine characters, which with "host=" gives the length of 14.
	host.host = "a&b=c";
	game.SetHost(host);
	updater->IncCounter(address);

	std::vector<std::string> requests = server.Requests(2);
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[0], "POST /update/count.php HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
		"\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 21\r\n\r\n"
		"host=play.example.org");
	// A host with form characters stays one value.
	EXPECT_NE(requests[1].find("Content-Length: 14\r\n\r\nhost=a%26b%3dc"), std::string::npos);
}

// As built by default no update host is named: a log-in posts no counter and logs nothing of it.
TEST_F(UpdaterTest, CounterWithoutAnUpdateHostIsNotSentAndLogsNothing) {
	LogCapture log;
	Game game;
	Host host;
	host.host = "play.example.org";
	game.SetHost(host);
	updater->IncCounter(APP_INTERACT_ADDRESS);
	// Checked twice: no warning of any kind, and no line at any level that carries the function's
	// name.
	EXPECT_EQ(log.Count("<WARNING>"), 0) << log.Text();
	EXPECT_EQ(log.Count("Updater::IncCounter()"), 0) << log.Text();
}

TEST_F(UpdaterTest, ErrorReportEncodesEveryField) {
	LogCapture log;
	server.SetHandler(NULL);
	std::string title = "x";
	std::string desc = "y";
	// Each of the three calls lacks one thing: the description, the title or the address. Each
	// logs a failure and sends nothing.
	updater->SendErrorReport(address, "a/b", &title, NULL);
	updater->SendErrorReport(address, "a/b", NULL, &desc);
	updater->SendErrorReport("", "a/b", &title, &desc);
	EXPECT_TRUE(server.Requests().empty());
	EXPECT_EQ(log.Count("REPORTERROR_FAILED"), 3);

	updater->SendErrorReport(address + "/update", "a/b", &title, &desc);
	std::vector<std::string> requests = server.Requests(1);
	ASSERT_EQ(requests.size(), 1u);
	// The fields go through the full encoding: a/b is %61%2f%62, x is %78 and y is %79. The
	// literal & and = between them separate the fields.
	const std::string body = "player=%61%2f%62&title=%78&desc=%79";
	EXPECT_EQ(requests[0], "POST /update/reporter.php HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
		"\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
		std::to_string(body.size()) + "\r\n\r\n" + body);
	EXPECT_EQ(log.Count("REPORTERROR_SENT"), 1);
}

// Every report, typed or a crash log, leaves without the parts of the admin login key.
TEST_F(UpdaterTest, ErrorReportLeavesWithoutTheLoginKey) {
	LogCapture log;
	server.SetHandler(NULL);
	// The admin options are static, so the test saves them and puts them back after the report.
	AdminOptions saved = Game::adminOptions;
	Game::adminOptions.rsa_d = "777";
	std::string title = "d 777";
	std::string desc = "p 777 q";
	updater->SendErrorReport(address + "/update", "a/b", &title, &desc);
	Game::adminOptions = saved;
	std::vector<std::string> requests = server.Requests(1);
	ASSERT_EQ(requests.size(), 1u);
	// The key would appear here as %37%37%37. It is replaced by *** before the encoding, since the
	// plain text could no longer be found afterwards, and so arrives as %2a%2a%2a.
	EXPECT_EQ(requests[0].find("%37%37%37"), std::string::npos) << requests[0];
	EXPECT_NE(requests[0].find("&title=%64%20%2a%2a%2a&desc=%70%20%2a%2a%2a%20%71"), std::string::npos) << requests[0];
}

TEST_F(UpdaterTest, LoopAppliesSignedPacksInOrder) {
	std::string pack1 = MakePack({ { "items.dat", "one" }, { "sub/a.txt", "a1" } });
	std::string pack2 = MakePack({ { "sub/a.txt", "a2" } });
	server.ServeFiles({
		{ "/update/data/860/update1.pak", pack1 }, { "/update/data/860/update1.pak.sig", Key().Sign(pack1) },
		{ "/update/data/860/update2.pak", pack2 }, { "/update/data/860/update2.pak.sig", Key().Sign(pack2) },
	});
	// Only the parent folder is made here; the loop creates data/860 itself.
	mkdir("data", 0777);

	// Runs on the test's own thread, so everything is finished when it returns.
	updater->UpdateLoop(address + "/update", "data/860", "./data/860", false);

	EXPECT_EQ(ReadTestFile("data/860/items.dat"), "one");
	// Both packs hold this file, so a2 shows that pack 2 was applied after pack 1.
	EXPECT_EQ(ReadTestFile("data/860/sub/a.txt"), "a2");
	EXPECT_EQ(Version("./data/860"), "2");
	EXPECT_FALSE(TestFileExists("data/860/update1.pak"));
	EXPECT_FALSE(TestFileExists("data/860/update2.pak"));
	EXPECT_FALSE(TestFileExists("data/860/update2.pak.sig"));
	// The last argument was false: a data update does not ask for a restart.
	EXPECT_FALSE(Updater::completed);
	std::vector<std::string> lines = server.RequestLines();
	ASSERT_FALSE(lines.empty());
	// The loop counts upwards and ends at the first number the server does not have.
	EXPECT_EQ(lines.back(), "GET /update/data/860/update3.pak HTTP/1.1");

	// The next run asks for pack 3 only.
	updater->UpdateLoop(address + "/update", "data/860", "./data/860", false);
	EXPECT_EQ(server.RequestLines().size(), lines.size() + 1);
	EXPECT_EQ(Version("./data/860"), "2");
}

// Each pack that is there and is not applied is told to the player once: a refused signature as
// such, anything else as an update that could not be completed.
TEST_F(UpdaterTest, LoopRefusesPacksThatAreNotSignedOrWhole) {
	LogCapture log;
	Game game;
	// The messages the loop left for the main thread, shown: how many of each since the last call.
	int refusedBefore = 0, failedBefore = 0;
	// Runs the queued tasks so the messages appear, then compares the log with the totals of the
	// last call. A caller therefore gives only the number of new messages.
	auto told = [&](int refused, int failed) {
		game.ExecuteTasks();
		EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_9"), refusedBefore + refused);
		EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_16"), failedBefore + failed);
		refusedBefore = log.Count("[Game::ShowMessage()] ERROR_MESSAGE_9");
		failedBefore = log.Count("[Game::ShowMessage()] ERROR_MESSAGE_16");
	};
	std::string pack = MakePack({ { "items.dat", "new" } });
	std::string otherPack = MakePack({ { "items.dat", "evil" } });
	struct Case {
		const char* what;
		std::map<std::string, std::string> files;
		bool refused;
	};
	// The wrong signature is fetched and fails the check, which gives message 9. In the second
	// case there is nothing to check, as the .sig request finds no file, which gives message 16.
	const std::vector<Case> cases = {
		{ "signature of another pack", { { "/engine/update1.pak", pack }, { "/engine/update1.pak.sig", Key().Sign(otherPack) } }, true },
		{ "no signature", { { "/engine/update1.pak", pack } }, false },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		server.ServeFiles(c.files);
		updater->UpdateLoop(address, "engine", ".", true);
		EXPECT_FALSE(TestFileExists("items.dat"));
		EXPECT_FALSE(TestFileExists("update1.pak"));
		EXPECT_FALSE(TestFileExists("update1.pak.sig"));
		EXPECT_EQ(Version("."), "");
		EXPECT_FALSE(Updater::completed);
		told(c.refused ? 1 : 0, c.refused ? 0 : 1);
	}

	// A pack cut short is dropped before anything of it is used.
	server.SetHandler([pack](int s, const std::string& request) {
		// The 24 characters include the blank after the name, so a request for update1.pak.sig
		// does not match.
		if (request.compare(0, 24, "GET /engine/update1.pak ") == 0)
			FakeHTTPServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(pack.size()) + "\r\n\r\n" +
				pack.substr(0, pack.size() / 2));
		else
			FakeHTTPServer::Send(s, "HTTP/1.1 404 Not Found\r\n\r\n");
	});
	updater->UpdateLoop(address, "engine", ".", true);
	EXPECT_FALSE(TestFileExists("items.dat"));
	EXPECT_FALSE(TestFileExists("update1.pak"));
	EXPECT_EQ(Version("."), "");
	told(0, 1);

	// A pack that cannot be written whole is not recorded as applied.
	server.ServeFiles({ { "/engine/update1.pak", pack }, { "/engine/update1.pak.sig", Key().Sign(pack) } });
	// Folders stand under both names, so the pack's file cannot be written under either. The
	// signature is good here, so the failure comes only when the pack is unpacked.
	mkdir("items.dat", 0777);
	mkdir("items.dat_", 0777);
	updater->UpdateLoop(address, "engine", ".", true);
	EXPECT_FALSE(TestFileExists("update1.pak"));
	EXPECT_EQ(Version("."), "");
	EXPECT_FALSE(Updater::completed);
	told(0, 1);
	RemoveEx("items.dat");
	RemoveEx("items.dat_");

	// A folder that climbs out of the working directory is never written.
	server.ServeFiles({ { "/engine/update1.pak", pack }, { "/engine/update1.pak.sig", Key().Sign(pack) } });
	size_t asked = server.Requests().size();
	// The folder leads above the working tree, so the loop ends before its first request.
	updater->UpdateLoop(address, "engine", "./data/../..", false);
	EXPECT_EQ(server.Requests().size(), asked);

	// With no pack to fetch, nothing is told.
	server.ServeFiles({});
	updater->UpdateLoop(address, "engine", ".", true);
	told(0, 0);
}

// The update server's key is a setting of the working tree, empty as shipped: then a pack that is
// there is not even fetched, and the player is told; a pack signed by another key is refused the same.
TEST_F(UpdaterTest, PacksNeedTheKeyOfTheWorkingTree) {
	LogCapture log;
	Game game;
	std::string pack = MakePack({ { "items.dat", "new" } });

	WriteTestFile("keys.ini", ReadWholeFile(VELMORA_SOURCE_DIR "/resources/keys.ini"));
	// A value that has to be overwritten, so the empty key below is known to come from the file.
	Updater::packKey = "set before";
	ASSERT_TRUE(Updater::LoadPackKey("keys.ini"));
	EXPECT_EQ(Updater::packKey, "");
	EXPECT_EQ(Updater::packKeyExponent, 65537u);

	server.ServeFiles({ { "/engine/update1.pak", pack }, { "/engine/update1.pak.sig", Key().Sign(pack) } });
	updater->UpdateLoop(address, "engine", ".", false);
	// The check for the pack is the only request; neither the pack nor its signature is asked for.
	EXPECT_EQ(server.RequestLines(), std::vector<std::string>{ "GET /engine/update1.pak HTTP/1.1" });
	EXPECT_FALSE(TestFileExists("items.dat"));
	EXPECT_EQ(log.Count("no key to check the update packs is set"), 1);
	// The message window is opened by the main thread.
	EXPECT_EQ(log.Count("ERROR_MESSAGE_9"), 0);
	// Plays the part of the main thread: the loop only queued the message.
	game.ExecuteTasks();
	EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_9"), 1);

	// A key of the setting that did not sign the pack.
	WriteTestFile("keys.ini", "UPDATE_KEY = \"c0ffee" + Key().modulus.substr(6) + "\"\nUPDATE_EXPONENT = \"65537\"\n");
	// The first six hex digits of the modulus were replaced, so the key has the right length but
	// is another number.
	ASSERT_TRUE(Updater::LoadPackKey("keys.ini"));
	updater->UpdateLoop(address, "engine", ".", false);
	EXPECT_FALSE(TestFileExists("items.dat"));
	EXPECT_FALSE(TestFileExists("update1.pak"));
	game.ExecuteTasks();
	EXPECT_EQ(log.Count("[Game::ShowMessage()] ERROR_MESSAGE_9"), 2);

	// The key that did.
	WriteTestFile("keys.ini", "UPDATE_KEY = \"" + Key().modulus + "\"\n");
	// This file names no exponent, and 65537 still applies, as the pack signed for it is accepted.
	ASSERT_TRUE(Updater::LoadPackKey("keys.ini"));
	updater->UpdateLoop(address, "engine", ".", false);
	EXPECT_EQ(ReadTestFile("items.dat"), "new");
}

TEST_F(UpdaterTest, SelfUpdateThatAppliedAPackEndsTheProgram) {
	Game game;
	std::string pack = MakePack({ { "items.dat", "new" } });
	// Version 4 makes the loop start with pack 5. The other entry shows that recording a version
	// keeps the rest of the file.
	WriteTestFile("updater.ini", "VERSION = \"4\"\nOTHER = \"kept\"\n");

	// Nothing new: no quit, no patcher.
	server.ServeFiles({});
	updater->UpdateLoop(address, "engine", ".", true);
	EXPECT_FALSE(Updater::completed);
	EXPECT_TRUE(Game::running);
	EXPECT_EQ(server.RequestLines().back(), "GET /engine/update5.pak HTTP/1.1");

	server.ServeFiles({ { "/engine/update5.pak", pack }, { "/engine/update5.pak.sig", Key().Sign(pack) } });
	updater->UpdateLoop(address, "engine", ".", true);
	EXPECT_EQ(ReadTestFile("items.dat"), "new");
	EXPECT_EQ(Version("."), "5");
	INILoader ini;
	ASSERT_TRUE(ini.OpenFile("updater.ini"));
	EXPECT_EQ(ini.GetValue("OTHER"), "kept");
	// With the last argument true, an applied pack sets completed and clears Game::running, which
	// ends the program.
	EXPECT_TRUE(Updater::completed);
	EXPECT_FALSE(Game::running);
	// A static flag, which would otherwise tell later tests that the game is ending.
	Game::running = true;
}

TEST_F(UpdaterTest, StoppingDuringADownloadLeavesNothingBehind) {
	std::string pack = MakePack({ { "items.dat", "new" } });
	// The added 4096 bytes make the pack longer than the 2048 the server sends at most, so the
	// download cannot complete.
	std::string big = pack + std::string(4096, 'x');
	// The server's thread may outlive the test body: what it uses is its own.
	std::shared_ptr<std::atomic<bool>> releaseFlag = std::make_shared<std::atomic<bool>>(false);
	std::shared_ptr<std::atomic<bool>> halfSentFlag = std::make_shared<std::atomic<bool>>(false);
	std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
	std::atomic<bool>& release = *releaseFlag;
	std::atomic<bool>& halfSent = *halfSentFlag;
	server.SetHandler([big, releaseFlag, halfSentFlag, asked](int s, const std::string& request) {
		std::atomic<bool>& release = *releaseFlag;
		std::atomic<bool>& halfSent = *halfSentFlag;
		// The first request checks that the pack is there, the second downloads it.
		if (request.compare(0, 24, "GET /engine/update1.pak ") != 0 || (*asked)++ == 0) {
			// A 200 without a body is enough for the check.
			FakeHTTPServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
			return;
		}
		FakeHTTPServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" +
			big.substr(0, 1024));
		halfSent = true;
		for (int i = 0; i < 500 && !release; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		FakeHTTPServer::Send(s, big.substr(1024, 1024));
	});

	std::atomic<int> ran(0);
	// Added before the start, so the step belongs to the loop started next.
	updater->SignalAddFunction([&ran]() { ran++; });
	updater->StartUpdating(address, "engine", ".", true);
	// Waits for the server's half and the file on disk together; a stop before that would not meet
	// a download in progress.
	for (int i = 0; i < 500 && !(halfSent && TestFileExists("update1.pak.part")); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_TRUE(TestFileExists("update1.pak.part"));

	// Stops before the server is released, so the second part is sent only after the stop.
	updater->StopUpdating();
	release = true;
	// A stopped loop still ends with its steps (a log-in's), on its own thread.
	for (int i = 0; i < 500 && ran.load() == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	// The object waits for its loop before it goes.
	updater.reset();

	EXPECT_FALSE(TestFileExists("update1.pak.part"));
	EXPECT_FALSE(TestFileExists("update1.pak"));
	EXPECT_FALSE(TestFileExists("items.dat"));
	EXPECT_EQ(Version("."), "");
	EXPECT_FALSE(Updater::completed);
	EXPECT_EQ(ran.load(), 1);
}

// The updater goes while its loop waits for a name server: the lookup is cut short and the loop is
// waited for, so nothing uses the updater once it is gone.
TEST_F(UpdaterTest, DestroyedWhileALoopWaitsForANameServer) {
	Client::LookupFunction saved = Client::lookup;
	std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
	std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
	// Stands in for a name server that does not answer: it blocks until released, whatever host is
	// asked for. It shares its flags because it may outlive the test.
	Client::lookup = [release, calls](const std::string&, const std::string&, boost::system::error_code& error) {
		(*calls)++;
		while (!release->load())
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		error = boost::asio::error::host_not_found;
		return boost::asio::ip::tcp::resolver::results_type();
	};

	updater->StartUpdating("update.invalid", "engine", ".", true);
	for (int i = 0; i < 400 && calls->load() == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	ASSERT_EQ(calls->load(), 1);

	// Destroyed on another thread, so the wait below can have a limit.
	std::future<void> gone = std::async(std::launch::async, [this]() { updater.reset(); });
	// The lookup is still blocked at this point, so being ready means the destructor did not wait
	// for it to return.
	EXPECT_EQ(gone.wait_for(std::chrono::seconds(3)), std::future_status::ready);
	gone.wait();
	// Lets the blocked lookup return, and only then is the real function put back.
	release->store(true);
	Client::lookup = saved;
	EXPECT_FALSE(Updater::completed);
}

// Closing the update window stops the transfer at once and never waits for it; the window that
// ends the loop is closed by the main thread.
TEST_F(UpdaterTest, ClosingTheWindowDoesNotWaitForTheTransfer) {
	std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
	std::atomic<bool> started(false);
	server.SetHandler([release, &started](int s, const std::string&) {
		// Promises 100000 bytes and sends three, which leaves the client waiting in the middle of
		// a read.
		FakeHTTPServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc");
		started = true;
		for (int i = 0; i < 1000 && !release->load(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	});
	std::atomic<uint32_t> downloaded(0);
	std::atomic<uint8_t> progress(0);
	std::future<bool> download = std::async(std::launch::async, [&]() {
		return updater->DownloadFile(address, "engine", ".", "update1.pak", &downloaded, &progress);
	});
	for (int i = 0; i < 400 && !started; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	// The download is in its first block, which the server does not finish.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	// Confirms that the transfer is still waiting. If it had ended already, the checks below would
	// prove nothing.
	ASSERT_EQ(download.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

	// What the window's close action does.
	std::future<void> closing = std::async(std::launch::async, [this]() {
		updater->StopUpdating();
		updater->SetContainer(NULL);
		updater->SignalExecute();
	});
	// Both have to end while the server still holds the connection open; it is released only
	// afterwards.
	EXPECT_EQ(closing.wait_for(std::chrono::seconds(2)), std::future_status::ready);
	EXPECT_EQ(download.wait_for(std::chrono::seconds(2)), std::future_status::ready);
	release->store(true);
	closing.wait();
	// The header had been accepted before the stop, so the result is true although no file stays.
	EXPECT_TRUE(download.get());
	EXPECT_FALSE(TestFileExists("update1.pak"));
	EXPECT_FALSE(TestFileExists("update1.pak.part"));

	// Emptied first, so a task found after the loop was left by that loop.
	Game::taskManager.Clear();
	server.ServeFiles({});
	updater->UpdateLoop(address, "engine", ".", false);
	EXPECT_TRUE(Game::taskManager.IsExecutable());
	Game::taskManager.Clear();
}

// The whole loop against a real web server: the requests are ones it takes, and its answers are
// read as it writes them.
TEST_F(UpdaterTest, LoopAgainstARealWebServer) {
	Nginx nginx;
	// problem is also set when nginx is installed but did not start, so both cases skip the test.
	if (!nginx.problem.empty())
		GTEST_SKIP() << nginx.problem;

	std::string pack1 = MakePack({ { "items.dat", "one" }, { "sub/a.txt", "a1" } });
	// The 200000 bytes make the body far larger than the header, so it has to be put together from
	// several reads.
	std::string pack2 = MakePack({ { "sub/a.txt", "a2" }, { "big.bin", std::string(200000, 'b') } });
	WriteTestFile(nginx.root + "/update/data/860/update1.pak", pack1);
	WriteTestFile(nginx.root + "/update/data/860/update1.pak.sig", Key().Sign(pack1));
	WriteTestFile(nginx.root + "/update/data/860/update2.pak", pack2);
	WriteTestFile(nginx.root + "/update/data/860/update2.pak.sig", Key().Sign(pack2));
	// Turns the updater from the fake server to nginx; the address stays the loopback one.
	Updater::httpPort = std::to_string(nginx.port);
	mkdir("data", 0777);

	EXPECT_TRUE(updater->CheckFile(address + "/update", "data/860", "update1.pak"));
	EXPECT_FALSE(updater->CheckFile(address + "/update", "data/860", "update3.pak"));
	updater->UpdateLoop(address + "/update", "data/860", "./data/860", false);

	EXPECT_EQ(ReadTestFile("data/860/items.dat"), "one");
	EXPECT_EQ(ReadTestFile("data/860/sub/a.txt"), "a2");
	EXPECT_EQ(ReadTestFile("data/860/big.bin"), std::string(200000, 'b'));
	EXPECT_EQ(Version("./data/860"), "2");
	EXPECT_FALSE(TestFileExists("data/860/update2.pak"));

	// The counter and the error report are requests it takes too (it answers a post to a plain
	// file with a refusal, which the client does not wait for).
	Game game;
	Host host;
	host.host = "play.example.org";
	game.SetHost(host);
	updater->IncCounter(address + "/update");
	std::string title = "x", desc = "y";
	LogCapture log;
	updater->SendErrorReport(address + "/update", "a/b", &title, &desc);
	EXPECT_EQ(log.Count("REPORTERROR_SENT"), 1);
}

// Each loop has its own steps and stop: the start-up update ending does not end a log-in's
// update, whose steps run when it ends; the shutdown drops the steps of a loop still running.
TEST_F(UpdaterTest, LoopsKeepTheirOwnStepsAndStops) {
	Client::LookupFunction saved = Client::lookup;
	std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
	// Holds up only slow.invalid, for at most five seconds, and passes other hosts to the real
	// lookup, so one loop hangs while the other finishes.
	Client::lookup = [release, saved](const std::string& host, const std::string& port, boost::system::error_code& error) {
		if (host == "slow.invalid") {
			for (int i = 0; i < 500 && !release->load(); i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			error = boost::asio::error::host_not_found;
			return boost::asio::ip::tcp::resolver::results_type();
		}
		return saved(host, port, error);
	};
	server.ServeFiles({});
	std::atomic<int> quick(0), slow(0), dropped(0);
	// The steps added so far go to the loop started next: slow to the first loop, quick to the
	// second.
	updater->SignalAddFunction([&slow]() { slow++; });
	updater->StartUpdating("slow.invalid", "data/860", "./data/860", false);
	updater->SignalAddFunction([&quick]() { quick++; });
	updater->StartUpdating(address, "engine", ".", false);
	for (int i = 0; i < 500 && quick.load() == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(quick.load(), 1);
	// The quick loop's end stopped nothing of the slow one.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	// The pause above gives a wrongly shared stop or step time to show itself before this check.
	EXPECT_EQ(slow.load(), 0);
	updater->StopUpdating();
	for (int i = 0; i < 500 && slow.load() == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	// StopUpdating ends the loop but still runs its steps, once.
	EXPECT_EQ(slow.load(), 1);

	release->store(false);
	updater->SignalAddFunction([&dropped]() { dropped++; });
	updater->StartUpdating("slow.invalid", "data/860", "./data/860", false);
	// Unlike StopUpdating, Stop drops the steps. Join waits for the loop, so the zero below is
	// final.
	updater->Stop();
	updater->Join();
	EXPECT_EQ(dropped.load(), 0);
	release->store(true);
	Client::lookup = saved;
	Game::taskManager.Clear();
}

TEST_F(UpdaterTest, QueuedWorkRunsOnceInOrder) {
	std::vector<int> order;
	updater->SignalAddFunction([&order]() { order.push_back(1); });
	updater->SignalAddFunction([&order]() { order.push_back(2); });
	updater->SignalExecute();
	// The first call emptied the queue, so this one has nothing to run.
	updater->SignalExecute();
	EXPECT_EQ(order, (std::vector<int>{ 1, 2 }));

	updater->SignalAddFunction([&order]() { order.push_back(3); });
	// Drops the third step before it could run, so the order stays as it was.
	updater->SignalClear();
	updater->SignalExecute();
	EXPECT_EQ(order, (std::vector<int>{ 1, 2 }));
}
