#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/const.h"
#include "core/filemanager.h"
#include "support/temp_tree.h"

namespace {

// The content of a path as the file tree serves it; "<null>" when it serves nothing.
std::string Serve(FileManager& files, const std::string& path) {
	int32_t size = -1;
	unsigned char* data = files.GetFileData(path, &size);
	if (!data)
		return "<null>";
	std::string content((const char*)data, (size_t)size);
	delete[] data;
	return content;
}

// Builds a pack of the given files (path below the pack's root, content).
void MakePack(const std::string& pakPath, const std::vector<std::pair<std::string, std::string> >& contents, uint64_t key) {
	TempTree source;
	for (const auto& file : contents)
		WriteTestFile(source.path + "/" + file.first, file.second);
	for (size_t pos = pakPath.find('/', 1); pos != std::string::npos; pos = pakPath.find('/', pos + 1))
		mkdir(pakPath.substr(0, pos).c_str(), 0777);
	FileManager* previous = FileManager::fileManager;
	{
		FileManager builder;
		ASSERT_TRUE(builder.CompilePAK(source.path, pakPath, key));
	}
	FileManager::fileManager = previous;
}

}

TEST(FileManagerTest, FixFileNameBringsPathsIntoOneForm) {
	const std::vector<std::pair<std::string, std::string> > cases = {
		{ "templates/gui.ini", "./templates/gui.ini" },
		{ "/templates/gui.ini", "./templates/gui.ini" },
		{ "./templates/gui.ini", "./templates/gui.ini" },
		{ ".abc", "./abc" },
		{ "", "./" },
		{ ".", "./" },
		{ "a\\b", "./a\\b" },
		{ "Data/X", "./Data/X" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(FileManager::FixFileName(c.first), c.second) << c.first;
}

class FileTreeTest : public WorkingTreeTest { };

TEST_F(FileTreeTest, ServesLooseFiles) {
	WriteTestFile("a.txt", "alpha");
	WriteTestFile("empty.txt", "");
	WriteTestFile("sub/deeper/b.bin", std::string("b\0b", 3));
	WriteTestFile("Upper.PAK", "not a pack");

	ASSERT_EQ(FileManager::fileManager, nullptr);
	{
		FileManager files;
		EXPECT_EQ(FileManager::fileManager, &files);

		EXPECT_EQ(Serve(files, "a.txt"), "alpha");
		EXPECT_EQ(Serve(files, "/a.txt"), "alpha");
		EXPECT_EQ(files.GetFileSize("a.txt"), 5);
		EXPECT_EQ(Serve(files, "sub/deeper/b.bin"), std::string("b\0b", 3));
		EXPECT_EQ(Serve(files, "Upper.PAK"), "not a pack");
		EXPECT_TRUE(files.GetFileInfo("Upper.PAK").pakFile.empty());
		EXPECT_EQ(files.GetFileInfo("Upper.PAK").fileSize, 10);

		// An empty file is a valid buffer of no bytes, not a missing file.
		int32_t size = -1;
		unsigned char* data = files.GetFileData("empty.txt", &size);
		EXPECT_NE(data, nullptr);
		EXPECT_EQ(size, 0);
		delete[] data;

		EXPECT_EQ(files.GetFileData("missing.txt", &size), nullptr);
		EXPECT_EQ(size, 0);
		EXPECT_EQ(files.GetFileSize("missing.txt"), 0);
		EXPECT_EQ(files.GetFileData("sub"), nullptr);
		EXPECT_TRUE(files.GetFileInfo("missing.txt").pakFile.empty());

		// Files made after the start are read from disk though the tree does not list them.
		WriteTestFile("later.txt", "late");
		EXPECT_EQ(Serve(files, "later.txt"), "late");
		EXPECT_EQ(files.GetFileSize("later.txt"), 4);

		// A file that changes size is served with the size of the bytes handed out.
		WriteTestFile("a.txt", "alphabet");
		EXPECT_EQ(Serve(files, "a.txt"), "alphabet");
		EXPECT_EQ(files.GetFileSize("a.txt"), 8);

		FILE* stream = files.OpenFile("sub/deeper/b.bin");
		ASSERT_NE(stream, nullptr);
		EXPECT_EQ(fgetc(stream), 'b');
		fclose(stream);
		EXPECT_EQ(files.OpenFile("missing.txt"), nullptr);

		// A removed file keeps its recorded size.
		unlink("sub/deeper/b.bin");
		EXPECT_EQ(files.GetFileSize("sub/deeper/b.bin"), 3);
		EXPECT_EQ(files.GetFileData("sub/deeper/b.bin"), nullptr);
	}
	EXPECT_EQ(FileManager::fileManager, nullptr);
}

TEST_F(FileTreeTest, LinkedFoldersAreNotFollowed) {
	WriteTestFile("real/inside.txt", "in");
	ASSERT_EQ(symlink("real", "link"), 0);
	// A link back up would make the walk endless.
	ASSERT_EQ(symlink("..", "real/up"), 0);
	WriteTestFile("target.txt", "t");
	ASSERT_EQ(symlink("target.txt", "filelink.txt"), 0);

	FileManager files;
	EXPECT_EQ(files.GetFileInfo("real/inside.txt").fileSize, 2);
	EXPECT_EQ(files.GetFileInfo("link/inside.txt").fileSize, 0);
	EXPECT_EQ(files.GetFileInfo("filelink.txt").fileSize, 1);
}

TEST_F(FileTreeTest, PackEntriesShadowLooseFiles) {
	WriteTestFile("a.txt", "loose");
	WriteTestFile("z.txt", "loose z");
	MakePack("m.pak", { { "a.txt", "packed" }, { "z.txt", "packed z" }, { "dir/c.txt", "c" } }, 0);

	FileManager files;
	EXPECT_EQ(Serve(files, "a.txt"), "packed");
	// The loose file met after the pack does not take its place either.
	EXPECT_EQ(Serve(files, "z.txt"), "packed z");
	EXPECT_EQ(Serve(files, "dir/c.txt"), "c");
	EXPECT_EQ(files.GetFileSize("a.txt"), 6);
	// The pack itself is not a file of the tree.
	EXPECT_EQ(files.GetFileInfo("m.pak").fileSize, 0);

	FileInfo info = files.GetFileInfo("a.txt");
	EXPECT_EQ(info.pakFile, "./m.pak");
	EXPECT_EQ(info.pakKey, 0u);
	EXPECT_GT(info.fileSizeCompressed, 0);

	// Editing the loose file changes nothing.
	WriteTestFile("a.txt", "edited loose file");
	EXPECT_EQ(Serve(files, "a.txt"), "packed");
	EXPECT_EQ(files.GetFileSize("a.txt"), 6);

	// The pack stream starts at the entry's stored bytes.
	FILE* stream = files.OpenFile("a.txt");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(ftell(stream), info.pakHandler);
	fclose(stream);

	// A written file never replaces a pack entry.
	files.AddToTree("a.txt");
	EXPECT_EQ(files.GetFileInfo("a.txt").pakFile, "./m.pak");

	// A pack removed from disk since mounting serves nothing.
	unlink("m.pak");
	EXPECT_EQ(Serve(files, "a.txt"), "<null>");
}

TEST_F(FileTreeTest, LaterPackWinsAndPacksAnswerBelowTheirFolder) {
	MakePack("a.pak", { { "x", "from a" }, { "only_a", "a" } }, 0);
	MakePack("b.pak", { { "x", "from b" } }, 77);
	MakePack("sub/p.pak", { { "x", "from sub" } }, 0);
	MakePack("Q.PAK", { { "q", "hidden" } }, 0);

	FileManager files;
	EXPECT_EQ(Serve(files, "x"), "from b");
	EXPECT_EQ(files.GetFileInfo("x").pakKey, 77u);
	EXPECT_EQ(Serve(files, "only_a"), "a");
	EXPECT_EQ(Serve(files, "sub/x"), "from sub");
	EXPECT_EQ(files.GetFileInfo("sub/x").pakFile, "./sub/p.pak");
	EXPECT_EQ(Serve(files, "q"), "<null>");
	EXPECT_TRUE(files.GetFileInfo("Q.PAK").pakFile.empty());
	EXPECT_GT(files.GetFileInfo("Q.PAK").fileSize, 0);
}

namespace {

uint32_t LE32(const std::string& bytes, size_t at) {
	return (uint32_t)(unsigned char)bytes[at] | ((uint32_t)(unsigned char)bytes[at + 1] << 8) |
		((uint32_t)(unsigned char)bytes[at + 2] << 16) | ((uint32_t)(unsigned char)bytes[at + 3] << 24);
}

uint64_t LE64(const std::string& bytes, size_t at) {
	return (uint64_t)LE32(bytes, at) | ((uint64_t)LE32(bytes, at + 4) << 32);
}

std::string LEBytes(uint64_t value, int count) {
	std::string out;
	for (int i = 0; i < count; i++)
		out.push_back((char)(value >> (8 * i)));
	return out;
}

// A keyed pack written by hand, for names the compiler would never make.
std::string HandMadeKeyedPack(const std::vector<std::pair<std::string, std::string> >& entries, uint64_t key) {
	std::string table;
	std::string data;
	for (const auto& entry : entries) {
		table += LEBytes(data.size(), 4) + LEBytes(entry.second.size(), 4) + LEBytes(entry.first.size(), 2) + entry.first;
		std::string scrambled = entry.second;
		FileManager::Encode((unsigned char*)&scrambled[0], scrambled.size(), key);
		data += scrambled;
	}
	std::string head = LEBytes(key ^ (uint64_t)PAK_KEY_MASK, 8) + LEBytes(entries.size(), 4) + table;
	return head + LEBytes(head.size() + 4, 4) + data;
}

// The first pass of the scrambling alone: each byte XOR one byte of key × position.
std::string XorPassOnly(std::string bytes, uint64_t key) {
	for (size_t i = 0; i < bytes.size(); i++)
		bytes[i] = (char)((unsigned char)bytes[i] ^ (unsigned char)((key * i) >> (8 * (i % 8))));
	return bytes;
}

std::string Scrambled(std::string bytes, uint64_t key) {
	FileManager::Encode((unsigned char*)&bytes[0], bytes.size(), key);
	return bytes;
}

}

class PackTest : public WorkingTreeTest { };

TEST_F(PackTest, HeaderLayoutOfCompressedAndKeyedPacks) {
	WriteTestFile("src/a.txt", "abc");
	mkdir("empty", 0777);
	FileManager files;

	ASSERT_TRUE(files.CompilePAK("./src", "c.pak", 0));
	std::string c = ReadTestFile("c.pak");
	ASSERT_GE(c.size(), 37u + 9u);
	EXPECT_EQ(LE64(c, 0), (uint64_t)PAK_KEY_MASK);
	EXPECT_EQ(LE32(c, 8), 1u);
	EXPECT_EQ(LE32(c, 12), 0u);
	EXPECT_EQ(LE32(c, 16), 3u);
	EXPECT_EQ(LE32(c, 20), c.size() - 37);
	EXPECT_EQ(c.substr(24, 9), std::string("\x07\x00./a.txt", 9));
	EXPECT_EQ(LE32(c, 33), 37u);
	EXPECT_EQ(c.substr(c.size() - 4), std::string("\x03\x00\x00\x00", 4));
	std::vector<unsigned char> content;
	ASSERT_TRUE(FileManager::Uncompress(content, (const unsigned char*)c.data() + 37, c.size() - 37));
	EXPECT_EQ(std::string(content.begin(), content.end()), "abc");

	const uint64_t key = 0x0123456789ABCDEFULL;
	ASSERT_TRUE(files.CompilePAK("./src", "k.pak", key));
	std::string k = ReadTestFile("k.pak");
	ASSERT_EQ(k.size(), 36u);
	EXPECT_EQ(LE64(k, 0), key ^ (uint64_t)PAK_KEY_MASK);
	EXPECT_EQ(LE32(k, 8), 1u);
	EXPECT_EQ(LE32(k, 12), 0u);
	EXPECT_EQ(LE32(k, 16), 3u);
	EXPECT_EQ(k.substr(20, 9), std::string("\x07\x00./a.txt", 9));
	EXPECT_EQ(LE32(k, 29), 33u);
	EXPECT_EQ(k.substr(33), Scrambled("abc", key));

	ASSERT_TRUE(files.CompilePAK("./empty", "e.pak", 0));
	EXPECT_EQ(ReadTestFile("e.pak"), LEBytes(PAK_KEY_MASK, 8) + LEBytes(0, 4) + LEBytes(16, 4));

	// A missing folder makes no pack.
	EXPECT_FALSE(files.CompilePAK("./nothing", "n.pak", 0));
	EXPECT_FALSE(TestFileExists("n.pak"));
	EXPECT_FALSE(files.CompilePAK("./src", "no/such/folder/n.pak", 5));
}

TEST_F(PackTest, EntriesRunInByteOrderWithMatchingOffsets) {
	WriteTestFile("src/x/y.txt", "second");
	WriteTestFile("src/x.txt", "first!");
	WriteTestFile("src/B", "upper case sorts first");
	FileManager files;

	const uint64_t key = 987654321;
	ASSERT_TRUE(files.CompilePAK("src", "o.pak", key));
	std::string pak = ReadTestFile("o.pak");

	std::vector<std::string> names;
	std::vector<std::string> contents;
	size_t at = 12;
	std::vector<std::pair<uint32_t, uint32_t> > places;
	for (uint32_t i = 0; i < LE32(pak, 8); i++) {
		places.push_back(std::make_pair(LE32(pak, at), LE32(pak, at + 4)));
		uint32_t length = (unsigned char)pak[at + 8] | ((unsigned char)pak[at + 9] << 8);
		names.push_back(pak.substr(at + 10, length));
		at += 10 + length;
	}
	uint32_t headerSize = LE32(pak, at);
	EXPECT_EQ(headerSize, at + 4);
	EXPECT_EQ(names, std::vector<std::string>({ "./B", "./x.txt", "./x/y.txt" }));
	uint32_t expectedOffset = 0;
	for (size_t i = 0; i < places.size(); i++) {
		EXPECT_EQ(places[i].first, expectedOffset);
		std::string stored = pak.substr(headerSize + places[i].first, places[i].second);
		FileManager::Decode((unsigned char*)&stored[0], stored.size(), key);
		contents.push_back(stored);
		expectedOffset += places[i].second;
	}
	EXPECT_EQ(headerSize + expectedOffset, pak.size());
	EXPECT_EQ(contents, std::vector<std::string>({ "upper case sorts first", "first!", "second" }));
}

TEST(PackScramblingTest, DecodeUndoesEncodeForAnyLengthAndKey) {
	const uint64_t keys[] = { 0, 1, 12, 255, 0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL, 0x0123456789ABCDEFULL };
	for (uint64_t key : keys) {
		for (size_t n = 0; n <= 80; n++) {
			std::string original;
			for (size_t i = 0; i < n; i++)
				original.push_back((char)(i * 37 + n));
			std::string bytes = Scrambled(original, key);
			if (n > 8 && key == 0x0123456789ABCDEFULL) {
				EXPECT_NE(bytes, original) << n;
			}
			FileManager::Decode((unsigned char*)&bytes[0], bytes.size(), key);
			EXPECT_EQ(bytes, original) << "key " << key << " length " << n;
		}
	}
	FileManager::Encode(NULL, 10, 5);
	FileManager::Decode(NULL, 10, 5);
}

TEST(PackScramblingTest, ExchangePassSwapsOnePairPerFollowedGroup) {
	const uint64_t key = 0x1122334455667788ULL;
	for (size_t n : { 1, 7, 8, 9, 16, 17, 25 }) {
		std::string original;
		for (size_t i = 0; i < n; i++)
			original.push_back((char)('a' + i));
		std::string xorOnly = XorPassOnly(original, key);
		std::string encoded = Scrambled(original, key);

		size_t distance = 1 + n % PAK_SWAP_MODULUS;
		std::string expected = xorOnly;
		size_t exchanges = 0;
		for (size_t g = 0; g + 8 < n; g += 8, exchanges++)
			std::swap(expected[g], expected[g + distance]);
		EXPECT_EQ(encoded, expected) << n;
		EXPECT_EQ(exchanges, n <= 8 ? 0u : (n - 1) / 8) << n;
	}
}

TEST(PackCompressionTest, CompressedEntriesRoundTripAndBadOnesAreRefused) {
	std::string big;
	for (int i = 0; i < 20000; i++)
		big += (char)((i * i) % 251);
	// A long run of one byte compresses best of all and must still be accepted.
	for (const std::string& content : { std::string(), std::string("x"), big, std::string(8 * 1024 * 1024, '\0') }) {
		std::vector<unsigned char> stored;
		ASSERT_TRUE(FileManager::Compress(stored, (const unsigned char*)content.data(), content.size()));
		EXPECT_TRUE(FileManager::CompressedCanHold(stored.size(), content.size())) << content.size();
		ASSERT_GE(stored.size(), 9u);
		EXPECT_EQ(LE32(std::string(stored.end() - 4, stored.end()), 0), content.size());
		std::vector<unsigned char> back;
		ASSERT_TRUE(FileManager::Uncompress(back, stored.data(), stored.size()));
		EXPECT_EQ(std::string(back.begin(), back.end()), content);
	}

	std::vector<unsigned char> stored;
	ASSERT_TRUE(FileManager::Compress(stored, (const unsigned char*)big.data(), big.size()));
	std::vector<unsigned char> back;

	// The stream cut short.
	std::vector<unsigned char> cut(stored.begin(), stored.begin() + stored.size() / 2);
	cut.insert(cut.end(), stored.end() - 4, stored.end());
	EXPECT_FALSE(FileManager::Uncompress(back, cut.data(), cut.size()));
	// A stated size larger than what the stream gives.
	std::vector<unsigned char> longer = stored;
	longer[longer.size() - 4] ^= 0x01;
	longer[longer.size() - 2] = 0x01;
	EXPECT_FALSE(FileManager::Uncompress(back, longer.data(), longer.size()));
	// A stated size over the cap is refused before anything is made.
	std::vector<unsigned char> huge = stored;
	huge[huge.size() - 1] = 0x7F;
	EXPECT_FALSE(FileManager::Uncompress(back, huge.data(), huge.size()));
	// Properties the decoder does not know.
	std::vector<unsigned char> props = stored;
	props[0] = 0xFF;
	EXPECT_FALSE(FileManager::Uncompress(back, props.data(), props.size()));
	EXPECT_FALSE(FileManager::Uncompress(back, stored.data(), 8));
	EXPECT_TRUE(back.empty());
}

TEST_F(PackTest, ExtractWritesEntriesAndEntersThemInTheTree) {
	MakePack("inner.pak", { { "y", "inside the inner pack" } }, 3);
	WriteTestFile("src/q.pak", ReadTestFile("inner.pak"));
	unlink("inner.pak");
	WriteTestFile("src/deep/f.txt", "deep file");
	WriteTestFile("src/blocked", "goes beside");
	FileManager files;
	ASSERT_TRUE(files.CompilePAK("src", "update.pak", 0));

	// A folder in the way of a file: the file goes beside it with "_" appended.
	mkdir("d", 0777);
	mkdir("d/blocked", 0777);
	EXPECT_TRUE(files.ExtractPAK("update.pak", "./d"));

	EXPECT_EQ(ReadTestFile("d/deep/f.txt"), "deep file");
	EXPECT_EQ(ReadTestFile("d/blocked_"), "goes beside");
	EXPECT_EQ(files.GetFileInfo("d/deep/f.txt").fileSize, 9);
	// The written pack is mounted at once under its folder.
	EXPECT_EQ(Serve(files, "d/y"), "inside the inner pack");
	EXPECT_EQ(files.GetFileInfo("d/y").pakFile, "./d/q.pak");

	EXPECT_FALSE(files.ExtractPAK("missing.pak", "./d"));
}

TEST_F(PackTest, ExtractRefusesNamesThatLeaveTheFolder) {
	const uint64_t key = 42;
	WriteTestFile("evil.pak", HandMadeKeyedPack({
		{ "./../escaped", "x" },
		{ "./a/../../escaped2", "x" },
		{ ".//absolute", "x" },
		{ "./a\\b", "x" },
		{ "./a//b", "x" },
		{ "./..", "x" },
		{ "./ok/fine.txt", "fine" },
	}, key));
	mkdir("out", 0777);

	FileManager files;
	EXPECT_FALSE(files.ExtractPAK("evil.pak", "out/inner"));
	EXPECT_EQ(ReadTestFile("out/inner/ok/fine.txt"), "fine");
	EXPECT_FALSE(TestFileExists("out/escaped"));
	EXPECT_FALSE(TestFileExists("escaped2"));
	EXPECT_FALSE(TestFileExists("out/escaped2"));
	EXPECT_FALSE(TestFileExists("/absolute"));
	EXPECT_FALSE(TestFileExists("out/inner/a\\b"));
	EXPECT_FALSE(TestFileExists("out/inner/a/b"));

	// Mounted in place, the same pack serves its good entry and none of the others.
	files.MakeFilesTreeFromPAK("./evil.pak", "./out");
	EXPECT_EQ(Serve(files, "out/ok/fine.txt"), "fine");
	for (const char* name : { "out/../escaped", "out/a/../../escaped2", "out/a\\b", "out/a//b", "out/.." })
		EXPECT_TRUE(files.GetFileInfo(name).pakFile.empty()) << name;

	// A NUL inside a name marks the whole pack as damaged.
	WriteTestFile("nul.pak", HandMadeKeyedPack({ { std::string("./a\0b", 5), "x" }, { "./c", "c" } }, key));
	EXPECT_FALSE(files.ExtractPAK("nul.pak", "nul"));
	EXPECT_FALSE(TestFileExists("nul/c"));
	EXPECT_FALSE(TestFileExists("nul/a"));
}

// A name may hold tens of thousands of folders, far more than a path on the disk can: such
// entries are not written, and the rest of the pack is.
TEST_F(PackTest, ExtractWritesWhatAPathCanHoldOfEntriesNamedByManyFolders) {
	std::vector<std::pair<std::string, std::string> > entries;
	std::string deep;
	for (int i = 0; i < 32000; i++)
		deep += "a/";
	for (int i = 0; i < 40; i++)
		entries.push_back(std::make_pair("./" + deep + std::to_string(i), "x"));
	entries.push_back(std::make_pair("./ok/fine.txt", "fine"));
	entries.push_back(std::make_pair("./a/a/near.txt", "near"));
	WriteTestFile("deep.pak", HandMadeKeyedPack(entries, 42));
	mkdir("out", 0777);

	FileManager files;
	EXPECT_FALSE(files.ExtractPAK("deep.pak", "out"));
	EXPECT_EQ(ReadTestFile("out/ok/fine.txt"), "fine");
	EXPECT_EQ(ReadTestFile("out/a/a/near.txt"), "near");
	EXPECT_FALSE(TestFileExists("out/a/a/0"));
}

TEST_F(PackTest, ADamagedEntryLeavesTheUsersFileAlone) {
	// The entry's stored size behind its stream no longer matches: it cannot be decoded.
	MakePack("update.pak", { { "a.txt", "new content" }, { "b.txt", "fresh" } }, 0);
	std::string bytes = ReadTestFile("update.pak");
	bytes[bytes.size() - 1] ^= 0x01;
	WriteTestFile("update.pak", bytes);
	WriteTestFile("d/a.txt", "the user's a");
	WriteTestFile("d/b.txt", "the user's b");

	FileManager files;
	EXPECT_FALSE(files.ExtractPAK("update.pak", "./d"));
	// b.txt is the last entry, the one damaged; a.txt is whole and replaced.
	EXPECT_EQ(ReadTestFile("d/a.txt"), "new content");
	EXPECT_EQ(ReadTestFile("d/b.txt"), "the user's b");
	// No half-written file or temporary copy stays behind.
	std::vector<std::string> names;
	if (DIR* dir = opendir("d")) {
		while (struct dirent* entry = readdir(dir))
			if (entry->d_name[0] != '.')
				names.push_back(entry->d_name);
		closedir(dir);
	}
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{ "a.txt", "b.txt" }));
}

namespace {

// What a damaged pack may do: be refused whole, or serve entries of their recorded size.
void CheckDamagedPack(FileManager& files, const std::string& bytes, const std::string& folder, bool mustRefuse, const std::string& what) {
	mkdir(folder.c_str(), 0777);
	WriteTestFile(folder + "/v.pak", bytes);
	files.MakeFilesTreeFromPAK("./" + folder + "/v.pak", "./" + folder);

	for (const char* name : { "/a.txt", "/b/c.txt" }) {
		FileInfo info = files.GetFileInfo(folder + name);
		if (mustRefuse) {
			EXPECT_TRUE(info.pakFile.empty()) << what;
		}
		if (info.pakFile.empty())
			continue;
		int32_t size = -1;
		unsigned char* data = files.GetFileData(folder + name, &size);
		if (data) {
			EXPECT_EQ(size, info.fileSize) << what;
		}
		delete[] data;
	}
	files.ExtractPAK(folder + "/v.pak", folder + "/x");
}

}

TEST_F(PackTest, DamagedPacksAreRefusedWithoutACrash) {
	FileManager files;
	std::string contents[2];
	for (uint64_t key : { 0ULL, 99ULL }) {
		MakePack("good.pak", { { "a.txt", "some text to pack" }, { "b/c.txt", std::string(300, 'c') } }, key);
		std::string good = ReadTestFile("good.pak");
		unlink("good.pak");
		std::string k = std::to_string(key);

		// Sanity: the intact pack serves its entries.
		mkdir(("ok" + k).c_str(), 0777);
		WriteTestFile("ok" + k + "/v.pak", good);
		files.MakeFilesTreeFromPAK("./ok" + k + "/v.pak", "./ok" + k);
		EXPECT_EQ(Serve(files, "ok" + k + "/a.txt"), "some text to pack");
		EXPECT_EQ(Serve(files, "ok" + k + "/b/c.txt"), std::string(300, 'c'));

		// Every cut leaves a pack whose last entry lies past its end.
		for (size_t cut = 0; cut < good.size(); cut++)
			CheckDamagedPack(files, good.substr(0, cut), "cut" + k + "_" + std::to_string(cut), true, "cut at " + std::to_string(cut));

		// Every byte flipped: refused or served at the recorded size, never a crash.
		for (size_t at = 0; at < good.size(); at++) {
			std::string bad = good;
			bad[at] = (char)~bad[at];
			CheckDamagedPack(files, bad, "flip" + k + "_" + std::to_string(at), false, "flip at " + std::to_string(at));
		}

		size_t recordSize = key == 0 ? 14 : 10;
		size_t sizeField = 12 + 4;
		struct Field {
			const char* what;
			size_t at;
			uint32_t value;
		};
		const std::vector<Field> fields = {
			{ "count runs away", 8, 0xFFFFFFFFu },
			{ "count one too many", 8, 3 },
			{ "offset past the end", 12, 0x7FFFFFF0u },
			{ "size over the cap", sizeField, 0x7FFFFFFFu },
			{ "size just over the cap", sizeField, 256u * 1024 * 1024 + 1 },
			// Under the cap, but far more than the few stored bytes can decode to: refused
			// before a buffer of the claimed size is made.
			{ "size beyond what the stored bytes hold", sizeField, 256u * 1024 * 1024 },
			{ "4 MiB from the stored bytes of a short text", sizeField, 4 * 1024 * 1024 },
			{ "first name runs past the table", 12 + recordSize - 2, 0x0000FFFFu },
			{ "first name empty", 12 + recordSize - 2, 0 },
		};
		for (const Field& field : fields) {
			std::string bad = good;
			uint32_t value = field.value;
			size_t width = std::string(field.what).find("name") != std::string::npos ? 2 : 4;
			bad.replace(field.at, width, LEBytes(value, (int)width));
			CheckDamagedPack(files, bad, std::string("field") + k + "_" + std::to_string(&field - &fields[0]), true, field.what);
		}
		contents[key == 0 ? 0 : 1] = good;
	}

	// For a keyed pack a wrong header size is refused; an entry that claims more than the data holds too.
	std::string keyed = contents[1];
	uint32_t headerSize = 0;
	{
		size_t at = 12;
		for (int i = 0; i < 2; i++)
			at += 10 + ((unsigned char)keyed[at + 8] | ((unsigned char)keyed[at + 9] << 8));
		headerSize = LE32(keyed, at);
		ASSERT_EQ(headerSize, at + 4);
		for (int delta : { -1, 1, 1000 }) {
			std::string bad = keyed;
			bad.replace(at, 4, LEBytes(headerSize + delta, 4));
			CheckDamagedPack(files, bad, "header" + std::to_string(delta + 1000), true, "header size");
		}
	}
	CheckDamagedPack(files, keyed + "trailing", "trailing", false, "bytes after the data");
	EXPECT_EQ(Serve(files, "trailing/a.txt"), "some text to pack");
}
