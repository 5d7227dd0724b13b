#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "const.h"
#include "filemanager.h"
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
