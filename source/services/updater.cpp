#include "services/updater.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <sys/stat.h>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "game/game.h"
#include "core/iniloader.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "net/network.h"
#include "net/signature.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/tools.h"
#include "core/worker_loop.h"
#include "gui/window.h"

std::atomic<bool> Updater::running(false);
std::atomic<bool> Updater::completed(false);
MUTEX Updater::lockUpdater;
std::string Updater::httpPort = "80";
std::string Updater::interactAddress = APP_INTERACT_ADDRESS;
std::atomic<int> Updater::readTimeout(10000);
std::string Updater::packKey;
uint32_t Updater::packKeyExponent = 65537;

namespace {

namespace http = boost::beast::http;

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
	ReadWatch(Client* client) : client(client), loop(std::chrono::milliseconds(10)), expired(false), last(NowMs()) {
		watcher = StartThread([this]() {
			loop.Run([this]() {
				if (NowMs() - last.load() <= Updater::readTimeout.load())
					return true;
				Logger::AddLog("Updater::ReadWatch()", "The update server stopped answering", LOG_WARNING);
				expired = true;
				this->client->doClose();
				return false;
			});
		});
	}
	~ReadWatch() {
		loop.Stop();
		watcher.join();
	}

	void Poke() {
		last = NowMs();
	}

	// Whether the connection was closed for want of an answer, rather than by the server.
	bool Expired() {
		return expired.load();
	}

private:
	Client* client;
	WorkerLoop loop;
	std::atomic<bool> expired;
	std::atomic<int64_t> last;
	boost::thread watcher;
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

// A body that hands its bytes to a sink as they arrive instead of keeping them: a download
// goes to its file block by block.
struct SinkBody {
	typedef std::function<bool(const char* data, unsigned int count)> value_type;

	class reader {
	public:
		template<bool isRequest, class Fields>
		reader(http::header<isRequest, Fields>&, value_type& sink) : sink(sink) { }

		void init(const boost::optional<uint64_t>&, boost::beast::error_code& ec) {
			ec = {};
		}

		template<class ConstBufferSequence>
		size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
			ec = {};
			size_t total = 0;
			for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
				boost::asio::const_buffer buffer = *it;
				if (sink && !sink((const char*)buffer.data(), (unsigned int)buffer.size())) {
					ec = boost::beast::errc::make_error_code(boost::beast::errc::io_error);
					return total;
				}
				total += buffer.size();
			}
			return total;
		}

		void finish(boost::beast::error_code& ec) {
			ec = {};
		}

	private:
		value_type& sink;
	};
};

// One answer read through the HTTP parser. The header is asked for a byte at a time and the body
// in blocks no larger than what is left of it, so that no read waits for bytes past the answer.
class AnswerReader {
public:
	typedef SinkBody::value_type Sink;

	explicit AnswerReader(Updater::AnswerSource& source) : source(source), chunkLeft(0) {
		parser.header_limit(maxHeaderSize);
		parser.body_limit(Updater::maxDownloadSize);
		parser.eager(true);
		parser.on_chunk_header(chunkHeader);
	}

	// Up to the end of the header; false when the answer ends before it or the parser refuses it.
	bool ReadHeader() {
		char c;
		while (!parser.is_header_done()) {
			if (source.Read(&c, 1) != 1) {
				problem = "its header is cut";
				return false;
			}
			if (!Feed(&c, 1))
				return false;
		}
		return true;
	}

	// The status code of a header read whole.
	int Status() {
		return (int)parser.get().result_int();
	}

	// The length the header announces; none for a chunked body or one that runs to the close.
	boost::optional<uint64_t> Length() {
		return parser.content_length();
	}

	// The body into sink while go stays set; true only when the whole body arrived.
	bool ReadBody(Sink sink, const std::atomic<bool>& go) {
		parser.get().body() = [this, sink](const char* data, unsigned int count) {
			if (chunkLeft >= count)
				chunkLeft -= count;
			else
				chunkLeft = 0;
			return sink(data, count);
		};
		char buffer[1024];
		while (go && !parser.is_done()) {
			unsigned int want = sizeof(buffer);
			if (parser.chunked())
				want = (chunkLeft > 0 ? (unsigned int)std::min<uint64_t>(sizeof(buffer), chunkLeft) : 1);
			else if (parser.content_length_remaining())
				want = (unsigned int)std::min<uint64_t>(sizeof(buffer), *parser.content_length_remaining());
			unsigned int count = source.Read(buffer, want);
			if (count > 0 && !Feed(buffer, count))
				return false;
			if (count < want && !parser.is_done()) {
				// The answer ended: whole only for a body that runs to the close, and only
				// when the server closed rather than stopped sending.
				if (source.Expired()) {
					problem = "the server stopped sending";
					return false;
				}
				boost::beast::error_code ec;
				parser.put_eof(ec);
				if (ec)
					problem = ec.message();
				return !ec;
			}
		}
		return parser.is_done();
	}

	// Why the answer was refused or cut.
	const std::string& Problem() {
		return problem;
	}

private:
	// Hands bytes to the parser; what it cannot take yet waits for the next ones.
	bool Feed(const char* data, size_t count) {
		pending.append(data, count);
		try {
			while (!pending.empty() && !parser.is_done()) {
				boost::beast::error_code ec;
				size_t used = parser.put(boost::asio::buffer(pending), ec);
				pending.erase(0, used);
				if (ec == http::error::need_more)
					break;
				if (ec) {
					problem = ec.message();
					return false;
				}
				if (used == 0)
					break;
			}
		}
		catch (const std::exception& e) {
			problem = e.what();
			return false;
		}
		return true;
	}

	Updater::AnswerSource& source;
	http::response_parser<SinkBody> parser;
	std::string pending;
	uint64_t chunkLeft;
	std::string problem;
	// The parser keeps a reference to it: the size of the chunk that begins.
	std::function<void(uint64_t, boost::string_view, boost::beast::error_code&)> chunkHeader =
		[this](uint64_t size, boost::string_view, boost::beast::error_code& ec) {
			chunkLeft = size;
			ec = {};
		};
};

// The answer as it comes off the connection; every byte that arrives puts the read watch's
// deadline off.
class ConnectionSource : public Updater::AnswerSource {
public:
	ConnectionSource(Client* client, ReadWatch& watch) : client(client), watch(watch) { }

	unsigned int Read(char* data, unsigned int count) override {
		unsigned int read = client->syncRead(data, count, false);
		if (read > 0)
			watch.Poke();
		return read;
	}

	bool Expired() override {
		return watch.Expired();
	}

private:
	Client* client;
	ReadWatch& watch;
};

// The update thread tells the player through the main thread, which owns the windows.
void ShowMessageLater(const std::string& key) {
	Game::AddTask([key]() { Game::ShowMessage(key); });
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

}

struct Updater::Loop {
	std::atomic<bool> running { true };
	std::atomic<bool> done { false };
	// The number of the loop's update window; 0 when none opened.
	std::atomic<uint32_t> window { 0 };
	// What the update window shows of the pack being downloaded: the window reads them every
	// frame while the loop writes them, and the loop object outlives both.
	std::atomic<uint32_t> downloaded { 0 };
	std::atomic<uint8_t> progress { 0 };
	// Under the updater's lockLoops.
	std::list<Callback> steps;
	Client client;
	boost::thread thread;

	// A script may hold the progress as a cell (the window's bar gives it): it dies with the loop.
	~Loop() { LuaScript::UnregisterHandles(this, sizeof(*this)); }
};

Updater::Updater() : httpClient(new(M_PLACE) Client()), container(NULL), stopping(false) { }

Updater::~Updater() {
	// Every loop still running uses this object: it is told to stop, its request (a name
	// lookup, a connection, a read) is cut short, and it is waited for before the client goes.
	Stop();
	Join();
	// A request of another thread (the login counter) ends as well before the client goes.
	{
		LOCKCLASS lockClass(lockUpdater);
		httpClient->doClose();
	}
	delete_debug(httpClient, M_PLACE);
}

void Updater::Stop() {
	{
		std::lock_guard<std::mutex> lockClass(lockLoops);
		stopping = true;
		pending.clear();
		for (std::shared_ptr<Loop>& loop : loops) {
			loop->steps.clear();
			loop->running = false;
			loop->client.doClose();
		}
	}
	running = false;
	httpClient->doClose();
}

void Updater::Join() {
	std::list<std::shared_ptr<Loop>> all;
	{
		std::lock_guard<std::mutex> lockClass(lockLoops);
		all = loops;
	}
	for (std::shared_ptr<Loop>& loop : all)
		if (loop->thread.get_id() != boost::this_thread::get_id() && loop->thread.joinable())
			loop->thread.join();
}

void Updater::StartUpdating(std::string server, std::string location, std::string directory, bool checkVersion) {
	std::shared_ptr<Loop> loop = std::make_shared<Loop>();
	{
		std::lock_guard<std::mutex> lockClass(lockLoops);
		if (stopping)
			return;
		loop->steps.swap(pending);
		// Loops that ended are let go.
		for (std::list<std::shared_ptr<Loop>>::iterator it = loops.begin(); it != loops.end(); ) {
			if ((*it)->done && (*it)->thread.get_id() != boost::this_thread::get_id()) {
				if ((*it)->thread.joinable())
					(*it)->thread.join();
				it = loops.erase(it);
			}
			else
				++it;
		}
	}

	if (Windows::wnds && Game::game) {
		Window* wnd = Windows::wnds->OpenWindow(WND_UPDATE, Game::game);
		loop->window = (wnd ? wnd->objectID : 0);
	}

	running = true;
	loop->thread = StartThread([this, loop, server, location, directory, checkVersion]() {
		RunLoop(*loop, server, location, directory, checkVersion);
		FinishLoop(*loop);
	});
	std::lock_guard<std::mutex> lockClass(lockLoops);
	loops.push_back(loop);
	// A stop that came while the thread started reaches the loop too.
	if (stopping) {
		loop->steps.clear();
		loop->running = false;
		loop->client.doClose();
	}
}

void Updater::StopUpdating() {
	running = false;
	{
		std::lock_guard<std::mutex> lockClass(lockLoops);
		for (std::shared_ptr<Loop>& loop : loops) {
			loop->running = false;
			loop->client.doClose();
		}
	}
	// The transfer under way ends now, not after its next block.
	httpClient->doClose();
}

void Updater::StopUpdating(uint32_t window) {
	if (window == 0)
		return;
	std::lock_guard<std::mutex> lockClass(lockLoops);
	for (std::shared_ptr<Loop>& loop : loops) {
		if (loop->window == window) {
			loop->running = false;
			loop->client.doClose();
		}
	}
}

void Updater::UpdateLoop(std::string server, std::string location, std::string directory, bool checkVersion) {
	std::shared_ptr<Loop> loop = std::make_shared<Loop>();
	{
		std::lock_guard<std::mutex> lockClass(lockLoops);
		loop->steps.swap(pending);
		loop->running = !stopping;
		loops.push_back(loop);
	}
	RunLoop(*loop, server, location, directory, checkVersion);
	FinishLoop(*loop);
	std::lock_guard<std::mutex> lockClass(lockLoops);
	loops.remove(loop);
}

void Updater::RunLoop(Loop& loop, const std::string& server, const std::string& location, const std::string& directory,
	bool checkVersion)
{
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

	while (safe && loop.running) {
		std::string filename = "update" + value2str(version + 1) + ".pak";
		if (!Check(loop.client, server, location, filename))
			break;
		// Without the update server's key nothing could be checked, so nothing is fetched.
		if (packKey.empty()) {
			Logger::AddLog(function, "\"" + filename + "\" is refused: no key to check the update packs is set", LOG_WARNING);
			ShowMessageLater("ERROR_MESSAGE_9");
			break;
		}

		loop.downloaded = 0;
		loop.progress = 0;
		ShowPack(loop, filename);

		// A pack that is there but is not applied stops the update the player is waiting for: the
		// player is told, unless the loop was stopped. Refused signatures tell it themselves.
		if (!Download(loop.client, loop.running, server, location, directory, filename, &loop.downloaded, &loop.progress)) {
			if (loop.running)
				ShowMessageLater("ERROR_MESSAGE_16");
			break;
		}
		if (!loop.running)
			break;

		std::string packFile = directory + "/" + filename;
		std::string signatureFile = packFile + ".sig";
		if (!Download(loop.client, loop.running, server, location, directory, filename + ".sig", NULL, NULL) ||
			!loop.running)
		{
			if (loop.running)
				ShowMessageLater("ERROR_MESSAGE_16");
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
			ShowMessageLater("ERROR_MESSAGE_16");
			RemoveEx(packFile);
			break;
		}
		// A pack that could not be written whole is not recorded: the next start tries it again.
		bool extracted = FileManager::fileManager->ExtractPAK(packPath, directory);
		RemoveEx(packFile);
		if (!extracted) {
			Logger::AddLog(function, "Not every file of \"" + packPath + "\" could be written", LOG_WARNING);
			ShowMessageLater("ERROR_MESSAGE_16");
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
}

void Updater::FinishLoop(Loop& loop) {
	// The steps run here, on the loop's thread, whether the window opened or not and however
	// the loop ended; the shutdown drops them (under the same lock) before it closes anything.
	std::list<Callback> steps;
	{
		std::lock_guard<std::mutex> lockClass(lockLoops);
		steps.swap(loop.steps);
	}
	for (Callback& step : steps) {
		if (stopping)
			break;
		if (step)
			step();
	}

	// The windows belong to the main thread, which may be destroying them right now: it closes
	// this loop's window, found by its number, and no other loop's.
	uint32_t window = loop.window;
	Game::AddTask([window]() {
		if (!Windows::wnds || window == 0)
			return;
		LOCKCLASS lockClass(Windows::lockWindows);
		Window* wnd = GUIObjects::FindWindow(window);
		if (wnd && Windows::wnds->IsOnList(wnd))
			wnd->SetAction(ACT_CLOSE);
	});
	loop.done = true;
}

void Updater::SignalAddFunction(Callback function) {
	std::lock_guard<std::mutex> lockClass(lockLoops);
	if (!stopping)
		pending.push_back(function);
}

void Updater::SignalExecute() {
	std::list<Callback> steps;
	{
		std::lock_guard<std::mutex> lockClass(lockLoops);
		steps.swap(pending);
	}
	for (Callback& step : steps)
		if (step)
			step();
}

void Updater::SignalClear() {
	std::lock_guard<std::mutex> lockClass(lockLoops);
	pending.clear();
}

void Updater::SetContainer(WindowElementContainer* container) {
	LOCKCLASS lockClass(lockContainer);
	this->container = container;
}

void Updater::UpdateContainer(std::string filename, std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress) {
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	LOCKCLASS lockClass(lockContainer);
	FillContainer(container, filename, downloaded, progress);
}

void Updater::ShowPack(Loop& loop, const std::string& filename) {
	LOCKCLASS lockClassWindows(Windows::lockWindows);
	uint32_t number = loop.window;
	Window* wnd = (number != 0 ? GUIObjects::FindWindow(number) : NULL);
	if (!wnd || !Windows::wnds || !Windows::wnds->IsOnList(wnd))
		return;
	FillContainer(wnd->GetWindowContainer(), filename, &loop.downloaded, &loop.progress);
}

void Updater::FillContainer(WindowElementContainer* container, const std::string& filename,
	std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress)
{
	if (!container)
		return;

	container->ClearView();
	Window* window = container->GetWindow();
	WindowTemplate* wndTemplate = (window ? window->GetWindowTemplate() : container->GetWindowTemplate());
	int width = container->GetIntSize().x - 20;
	if (width < 0)
		width = 0;

	// The name with the bytes received so far, and the share of the pack under it.
	WindowElementText* text = new(M_PLACE) WindowElementText;
	text->Create(0, 10, 0, width, wndTemplate);
	text->SetText(filename + ":");
	// The counters are lock-free atomics of their plain types: the frame reads them as such.
	static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free &&
		sizeof(std::atomic<uint8_t>) == sizeof(uint8_t), "the progress counters are read as plain values");
	text->SetValuePtr(TypePointer("uint64", (void*)downloaded));

	WindowElementSkillBar* bar = new(M_PLACE) WindowElementSkillBar;
	bar->Create(0, 10, 16, width, 10, TypePointer("uint8", (void*)progress), wndTemplate);
	bar->SetColor(0.5f, 1.0f, 0.5f, 1.0f);

	container->AddElement(text);
	container->AddElement(bar);
}

// The request line and header of HTTP/1.1: the host names the port unless it is the default one,
// and the server closes the connection after its answer.
static std::string RequestHead(const std::string& method, const std::string& target, const std::string& host) {
	std::string hostField = host + (Updater::httpPort == "80" ? std::string() : ":" + Updater::httpPort);
	return method + " " + target + " HTTP/1.1\r\n" + "Host: " + hostField + "\r\n" + "Connection: close\r\n";
}

bool Updater::OpenRequest(Client& client, std::string server, std::string file, std::string& host, std::string& path,
	const char* function)
{
	if (client.Connected())
		client.doClose();

	if (server.empty() || stopping)
		return false;

	size_t slash = server.find('/');
	host = server.substr(0, slash);
	path = (slash == std::string::npos ? std::string() : server.substr(slash));
	if (host.empty() || !IsSafeRequestText(server) || !IsSafeRequestText(file)) {
		Logger::AddLog(function, "Refused to ask \"" + server + "\" for \"" + file + "\"", LOG_WARNING);
		return false;
	}

	client.Connect(host.c_str(), httpPort.c_str());
	return client.Connected();
}

bool Updater::CheckFile(std::string server, std::string location, std::string filename) {
	LOCKCLASS lockClass(lockUpdater);
	return Check(*httpClient, server, location, filename);
}

bool Updater::Check(Client& client, const std::string& server, const std::string& location, const std::string& filename) {
	std::string host, path;
	if (!OpenRequest(client, server, location + "/" + filename, host, path, "Updater::CheckFile()"))
		return false;
	std::string target = path + "/" + location + "/" + filename;

	bool exists;
	{
		ReadWatch watch(&client);
		std::string request = RequestHead("GET", target, host) + "\r\n";
		client.syncWrite(request.data(), (unsigned int)request.size(), false);
		ConnectionSource source(&client, watch);
		exists = ReadCheckAnswer(source);
	}
	client.doClose();
	return exists;
}

bool Updater::ReadCheckAnswer(AnswerSource& source) {
	AnswerReader answer(source);
	return answer.ReadHeader() && answer.Status() == 200;
}

bool Updater::DownloadFile(std::string server, std::string location, std::string directory, std::string filename,
	std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress)
{
	LOCKCLASS lockClass(lockUpdater);
	return Download(*httpClient, running, server, location, directory, filename, downloaded, progress);
}

bool Updater::Download(Client& client, const std::atomic<bool>& go, const std::string& server,
	const std::string& location, const std::string& directory, const std::string& filename,
	std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress)
{
	const char* function = "Updater::DownloadFile()";
	std::string host, path;
	if (!OpenRequest(client, server, location + "/" + filename, host, path, function))
		return false;
	std::string target = path + "/" + location + "/" + filename;

	ReadWatch watch(&client);
	std::string request = RequestHead("GET", target, host) + "\r\n";
	client.syncWrite(request.data(), (unsigned int)request.size(), false);

	ConnectionSource source(&client, watch);
	bool result = ReceiveFile(source, target, directory, filename, downloaded, progress, &go);
	client.doClose();
	return result;
}

bool Updater::ReceiveFile(AnswerSource& source, const std::string& target, const std::string& directory,
	const std::string& filename, std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress,
	const std::atomic<bool>* go)
{
	const std::atomic<bool>& keepGoing = (go ? *go : running);
	const char* function = "Updater::DownloadFile()";
	// The parser frames the body by its length, by chunks, or by the end of the connection.
	AnswerReader answer(source);
	std::string refusal;
	if (!answer.ReadHeader())
		refusal = answer.Problem();
	else if (answer.Status() != 200)
		refusal = "the status is " + value2str(answer.Status()) + ", not 200";
	if (!refusal.empty()) {
		Logger::AddLog(function, "Refused the answer for \"" + target + "\": " + refusal, LOG_WARNING);
		return false;
	}
	boost::optional<uint64_t> announced = answer.Length();
	uint32_t length = (announced ? (uint32_t)*announced : 0);

	// The file gets its name only once every announced byte is there, so that a cut
	// download never passes for a whole one.
	std::string file = directory + "/" + filename;
	std::string partFile = file + ".part";
	FILE* out = fopen(partFile.c_str(), "wb");
	if (!out) {
		Logger::AddLog(function, "Cannot create \"" + partFile + "\"", LOG_WARNING);
		return false;
	}

	bool written = true;
	uint32_t total = 0;
	bool whole = answer.ReadBody([&](const char* data, unsigned int count) {
		if (fwrite(data, 1, count, out) != count)
			written = false;
		total += count;
		if (downloaded)
			*downloaded = total;
		if (progress && length > 0)
			*progress = (uint8_t)((uint64_t)total * 100 / length);
		return written;
	}, keepGoing);
	if (fclose(out) != 0)
		written = false;

	if (!keepGoing) {
		remove(partFile.c_str());
		return true;
	}
	if (!whole || !written) {
		Logger::AddLog(function, "\"" + filename + "\" arrived incomplete (" + value2str(total) + " bytes" +
			(announced ? " of " + value2str(length) : std::string()) + "): " +
			(answer.Problem().empty() ? std::string("it stopped") : answer.Problem()) + "; it is dropped", LOG_WARNING);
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
	if (!OpenRequest(*httpClient, server, "count.php", host, path, "Updater::IncCounter()"))
		return;

	// The host is typed by the player or read from a server list: encoded, it stays
	// one value of the form.
	std::string body = "host=" + EncodeFormValue(loginHost);
	std::string request = RequestHead("POST", path + "/count.php", host) +
		"Content-Type: application/x-www-form-urlencoded\r\n" +
		"Content-Length: " + value2str(body.size()) + "\r\n\r\n" + body;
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
		// Whatever the report holds, it leaves without the login secrets and within the limit.
		std::string title = Game::CleanReport(*titlePtr);
		std::string description = Game::CleanReport(*descPtr);
		LOCKCLASS lockClass(lockUpdater);

		std::string body = "player=" + EncodeText(player) + "&title=" + EncodeText(title) +
			"&desc=" + EncodeText(description);

		std::string host, path;
		if (OpenRequest(*httpClient, server, "reporter.php", host, path, "Updater::SendErrorReport()")) {
			std::string request = RequestHead("POST", path + "/reporter.php", host) +
				"Content-Type: application/x-www-form-urlencoded\r\n" +
				"Content-Length: " + value2str(body.size()) + "\r\n\r\n" + body;
			{
				ReadWatch watch(httpClient);
				httpClient->syncWrite(request.data(), (unsigned int)request.size(), false);
			}
			httpClient->doClose();
			sent = true;
		}
	}
	Game::ShowMessage(sent ? "REPORTERROR_SENT" : "REPORTERROR_FAILED");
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

bool Updater::VerifyPack(const std::string& data, const std::string& signature) {
	std::string why;
	if (Signature::Verify(packKey, packKeyExponent, Signature::SHA256(data), signature, &why))
		return true;
	Logger::AddLog("Updater::VerifyPack()", "The pack is refused: " + why, LOG_WARNING);
	return false;
}

bool Updater::LoadPackKey(const std::string& file) {
	INILoader ini;
	if (!ini.OpenFile(file)) {
		Logger::AddLog("Updater::LoadPackKey()", "No update key setting in \"" + file + "\"; no update pack is applied", LOG_WARNING);
		return false;
	}
	packKey = ini.GetValue("UPDATE_KEY", 0);
	std::string exponent = ini.GetValue("UPDATE_EXPONENT", 0);
	packKeyExponent = (exponent.empty() ? 65537 : (uint32_t)strtoul(exponent.c_str(), NULL, 10));
	return true;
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
		ShowMessageLater("ERROR_MESSAGE_16");
		return false;
	}

	Signature::Digest digest;
	unsigned char buffer[65536];
	size_t count;
	while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
		digest.Add(buffer, count);
	bool readError = ferror(file) != 0;
	fclose(file);

	std::string why = "it could not be read";
	if (readError || !Signature::Verify(packKey, packKeyExponent, digest.Finish(), signature, &why)) {
		Logger::AddLog(function, "\"" + packPath + "\" is refused: " + why, LOG_WARNING);
		ShowMessageLater("ERROR_MESSAGE_9");
		return false;
	}
	return true;
}
