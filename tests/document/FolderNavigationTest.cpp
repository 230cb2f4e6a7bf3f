// Next, Previous, Reload and Delete over real folders, through the main
// window's procedure; the folder scan of the slide show. Expected orders come
// from the file system's own enumeration, never from an assumed one.
#include "support/ShellTestSupport.h"

#include <algorithm>
#include <map>
#include <set>

#include "document/FolderNavigation.h"

using namespace shelltest;
using lumora::NextPictureName;
using lumora::PreviousPictureName;

namespace {

const std::vector<std::string>& Extensions() {
    static const std::vector<std::string> ext = lumora::SupportedExtensions();
    return ext;
}

// The folder's entries in the order FindFirstFile gives them.
std::vector<WIN32_FIND_DATAA> Enumerate(const std::string& folder) {
    std::vector<WIN32_FIND_DATAA> entries;
    WIN32_FIND_DATAA e;
    HANDLE find = FindFirstFileA((folder + "\\*.*").c_str(), &e);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do entries.push_back(e);
    while (FindNextFileA(find, &e));
    FindClose(find);
    return entries;
}

bool IsDirectory(const WIN32_FIND_DATAA& e) { return (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Pictures of a folder in enumeration order, by the test's own reading of
// the rule: a file whose text after the last dot (whole name without one)
// is one of the extensions, ignoring case.
std::vector<std::string> PicturesInOrder(const std::string& folder) {
    std::vector<std::string> names;
    for (const WIN32_FIND_DATAA& e : Enumerate(folder)) {
        if (IsDirectory(e)) continue;
        std::string ext = e.cFileName;
        const size_t dot = ext.rfind('.');
        if (dot != std::string::npos) ext = ext.substr(dot + 1);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return char(tolower(c)); });
        if (std::find(Extensions().begin(), Extensions().end(), ext) != Extensions().end())
            names.push_back(e.cFileName);
    }
    return names;
}

std::set<std::string> AllNames(const std::string& folder) {
    std::set<std::string> names;
    for (const WIN32_FIND_DATAA& e : Enumerate(folder)) names.insert(e.cFileName);
    return names;
}

// A folder of bitmap pictures, each a distinct width (its index + 10), plus
// files and a sub-folder that are not pictures of this folder. Answers the
// width each picture name was given.
std::map<std::string, DWORD> MakePictureFolder(const std::string& folder) {
    const char* pictures[] = {"b.bmp", "A.BMP", "c.bmp", "zeta.dib", "m.Bmp", "photo.JPEG"};
    std::map<std::string, DWORD> widths;
    DWORD w = 10;
    for (const char* name : pictures) {
        SaveBmp(TaggedImage(w, 6, 24, BYTE(w)), folder + "\\" + name);
        widths[name] = w++;
    }
    WriteBytes(folder + "\\notes.txt", "not a picture");
    WriteBytes(folder + "\\archive.bmp.zip", "not a picture either");
    CreateDirectoryA((folder + "\\inner.bmp").c_str(), nullptr);
    SaveBmp(TaggedImage(99, 6, 24, 1), folder + "\\inner.bmp\\deep.bmp");
    return widths;
}

}  // namespace

TEST(FolderWalk, ExtensionsMatchIgnoringCase) {
    struct {
        const char* name;
        bool picture;
    } cases[] = {
        {"PHOTO.JPG", true}, {"photo.jpeg", true}, {"x.Tiff", true},     {"bmp", true},
        {"RLE", true},       {"a.txt", false},     {"a.jpg.txt", false}, {"a.", false},
        {"", false},         {"a.bmpx", false},    {"jpg.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora::IsPictureName(c.name, Extensions()), c.picture) << c.name;
}

TEST(FolderWalk, NeighboursWrapAround) {
    const std::vector<std::string> names = {"a.jpg", "b.png", "c.txt"};
    EXPECT_EQ(NextPictureName(names, "a.jpg", Extensions()), "b.png");
    EXPECT_EQ(NextPictureName(names, "b.png", Extensions()), "a.jpg");
    EXPECT_EQ(PreviousPictureName(names, "a.jpg", Extensions()), "b.png");
    EXPECT_EQ(PreviousPictureName(names, "b.png", Extensions()), "a.jpg");
    // The only picture is its own neighbour.
    EXPECT_EQ(NextPictureName({"x.txt", "only.gif"}, "only.gif", Extensions()), "only.gif");
    EXPECT_EQ(PreviousPictureName({"only.gif", "x.txt"}, "only.gif", Extensions()), "only.gif");
    // Names are compared exactly: a title in another case is not found.
    EXPECT_EQ(NextPictureName(names, "A.JPG", Extensions()), "");
    EXPECT_EQ(PreviousPictureName(names, "A.JPG", Extensions()), "b.png");
}

class Navigation : public MainWindowTest {
protected:
    std::string Start(const std::string& folder, const std::string& name) {
        EXPECT_TRUE(OpenDocument(folder + "\\" + name));
        return App().documentTitle;
    }
};

TEST_F(Navigation, NextAndPreviousVisitThePicturesInFolderOrder) {
    const std::string folder = ScratchFolder("walk");
    const auto widths = MakePictureFolder(folder);
    const std::vector<std::string> order = PicturesInOrder(folder);
    ASSERT_EQ(order.size(), widths.size());
    AppState& app = App();

    Start(folder, order[0]);
    // Forward twice round, wrapping from the last to the first.
    for (size_t step = 1; step <= 2 * order.size(); ++step) {
        Command(10012);
        const std::string& expected = order[step % order.size()];
        ASSERT_EQ(std::string(app.documentTitle), expected) << "step " << step;
        EXPECT_EQ(std::string(app.documentPath), folder + "\\" + expected);
        EXPECT_EQ(app.currentImage.GetWidth(), widths.at(expected)) << expected;
    }
    // Backwards, wrapping from the first to the last.
    for (size_t step = 1; step <= order.size() + 1; ++step) {
        Command(10013);
        const std::string& expected = order[(order.size() * 2 - step) % order.size()];
        ASSERT_EQ(std::string(app.documentTitle), expected) << "back step " << step;
        EXPECT_EQ(app.currentImage.GetWidth(), widths.at(expected));
    }
    EXPECT_EQ(ShownTitle(), std::string(app.documentTitle) + " (" + std::to_string(app.currentImage.GetWidth()) +
                                " x 6 - 24 Bpp) - Lumora");
}

TEST_F(Navigation, EachStepClearsTheHistory) {
    const std::string folder = ScratchFolder("walk-history");
    MakePictureFolder(folder);
    const std::vector<std::string> order = PicturesInOrder(folder);
    AppState& app = App();
    for (UINT command : {10012u, 10013u, 10009u}) {
        Start(folder, order[1]);
        lumora::PushUndo();
        ASSERT_EQ(app.history.position, 1);
        Command(command);
        EXPECT_EQ(app.history.position, 0) << command;
        const DWORD width = app.currentImage.GetWidth();
        Command(10300);  // undo: nothing to go back to
        EXPECT_EQ(app.currentImage.GetWidth(), width) << command;
    }
}

TEST_F(Navigation, CurrentFileNotAmongThePictures) {
    const std::string folder = ScratchFolder("walk-missing");
    MakePictureFolder(folder);
    const std::vector<std::string> order = PicturesInOrder(folder);
    AppState& app = App();

    // A title whose case differs from the name on disk: Previous goes to the
    // last picture...
    Start(folder, "b.bmp");
    std::strcpy(app.documentPath, (folder + "\\B.BMP").c_str());
    std::strcpy(app.documentTitle, "B.BMP");
    Command(10013);
    EXPECT_EQ(std::string(app.documentTitle), order.back());

    // ...and Next finds nothing: the path becomes the bare folder and no
    // picture is shown; further steps do nothing.
    std::strcpy(app.documentPath, (folder + "\\B.BMP").c_str());
    std::strcpy(app.documentTitle, "B.BMP");
    Command(10012);
    EXPECT_EQ(std::string(app.documentPath), folder + "\\");
    EXPECT_FALSE(lumora::ImageExists(app));
    Command(10012);
    Command(10013);
    EXPECT_FALSE(lumora::ImageExists(app));
}

TEST_F(Navigation, AFileThatNoLongerExistsStopsEveryCommand) {
    const std::string folder = ScratchFolder("walk-gone");
    MakePictureFolder(folder);
    AppState& app = App();
    Start(folder, "c.bmp");
    DeleteFileA((folder + "\\c.bmp").c_str());
    const auto before = AllNames(folder);
    for (UINT command : {10012u, 10013u, 10009u, 10010u}) {
        Command(command);
        EXPECT_EQ(std::string(app.documentTitle), "c.bmp") << command;
        EXPECT_TRUE(lumora::ImageExists(app)) << command;
    }
    EXPECT_EQ(AllNames(folder), before);
}

TEST_F(Navigation, ReloadReadsTheFileAgain) {
    const std::string folder = ScratchFolder("reload");
    AppState& app = App();
    const std::string path = SaveBmp(TaggedImage(20, 10, 24, 3), folder + "\\r.bmp");
    Start(folder, "r.bmp");
    SaveBmp(TaggedImage(33, 11, 8, 4), path);
    Command(10009);
    EXPECT_EQ(app.currentImage.GetWidth(), 33u);
    EXPECT_EQ(app.currentImage.GetBpp(), 8);
    EXPECT_EQ(ShownTitle(), "r.bmp (33 x 11 - 8 Bpp) - Lumora");
    // A file that no longer decodes leaves no picture, silently.
    WriteBytes(path, "broken");
    Command(10009);
    EXPECT_FALSE(lumora::ImageExists(app));
    // Nothing is reloaded while the start-up picture is shown.
    SaveBmp(TaggedImage(20, 10, 24, 3), path);
    app.startupPictureShown = true;
    Command(10009);
    EXPECT_FALSE(lumora::ImageExists(app));
}

TEST_F(Navigation, DeleteRemovesOnlyTheCurrentFileAfterAskingFirst) {
    const std::string folder = ScratchFolder("delete");
    const auto widths = MakePictureFolder(folder);
    const std::vector<std::string> order = PicturesInOrder(folder);
    AppState& app = App();
    Start(folder, order[2]);
    const std::set<std::string> before = AllNames(folder);

    // "No" keeps everything as it is.
    {
        DialogAnswer answer;
        DialogWatcher watcher = AnswerDialog("Are you sure?", IDNO, &answer);
        Command(10010);
        watcher.Join();
        ASSERT_TRUE(answer.seen);
        EXPECT_TRUE(HasText(answer.texts, "Are you sure you want to delete the specified file?"));
        EXPECT_EQ(answer.owner, app.mainWindow);
    }
    EXPECT_EQ(AllNames(folder), before);
    EXPECT_EQ(std::string(app.documentTitle), order[2]);

    // "Yes": the next picture is shown and exactly the old current file is
    // gone; the sub-folder's picture and the other files stay.
    {
        DialogAnswer answer;
        DialogWatcher watcher = AnswerDialog("Are you sure?", IDYES, &answer);
        Command(10010);
        watcher.Join();
        ASSERT_TRUE(answer.seen);
    }
    std::set<std::string> expected = before;
    expected.erase(order[2]);
    EXPECT_EQ(AllNames(folder), expected);
    EXPECT_TRUE(FileExists(folder + "\\inner.bmp\\deep.bmp"));
    EXPECT_EQ(std::string(app.documentTitle), order[3]);
    EXPECT_EQ(app.currentImage.GetWidth(), widths.at(order[3]));
}

TEST_F(Navigation, DeleteTheLastAndTheOnlyPicture) {
    const std::string folder = ScratchFolder("delete-ends");
    MakePictureFolder(folder);
    std::vector<std::string> order = PicturesInOrder(folder);
    AppState& app = App();
    app.settings.confirmDelete = 0;  // no question asked

    // The last picture: the first one becomes current.
    Start(folder, order.back());
    Command(10010);
    EXPECT_FALSE(FileExists(folder + "\\" + order.back()));
    EXPECT_EQ(std::string(app.documentTitle), order.front());

    // Down to one picture: deleting it keeps its picture on screen.
    for (size_t i = 1; i + 1 < order.size(); ++i) DeleteFileA((folder + "\\" + order[i]).c_str());
    ASSERT_EQ(PicturesInOrder(folder).size(), 1u);
    const DWORD width = app.currentImage.GetWidth();
    Command(10010);
    EXPECT_FALSE(FileExists(folder + "\\" + order.front()));
    EXPECT_TRUE(lumora::ImageExists(app));
    EXPECT_EQ(app.currentImage.GetWidth(), width);
    EXPECT_TRUE(FileExists(folder + "\\notes.txt"));
    EXPECT_TRUE(FileExists(folder + "\\inner.bmp\\deep.bmp"));
}

TEST_F(Navigation, DeleteWhenTheNextPictureDoesNotDecode) {
    const std::string folder = ScratchFolder("delete-broken");
    SaveBmp(TaggedImage(10, 6, 24, 1), folder + "\\first.bmp");
    WriteBytes(folder + "\\second.bmp", "broken");
    const std::vector<std::string> order = PicturesInOrder(folder);
    ASSERT_EQ(order.size(), 2u);
    AppState& app = App();
    app.settings.confirmDelete = 0;
    const std::string good = order[0] == "first.bmp" ? order[0] : order[1];
    const std::string broken = good == order[0] ? order[1] : order[0];
    Start(folder, good);
    Command(10010);
    // The step landed on a picture that does not decode: the deleted file is
    // the one that was current, and the document becomes "Untitled".
    EXPECT_FALSE(FileExists(folder + "\\" + good));
    EXPECT_TRUE(FileExists(folder + "\\" + broken));
    EXPECT_FALSE(lumora::ImageExists(app));
    EXPECT_STREQ(app.documentTitle, "Untitled");
    EXPECT_STREQ(app.documentPath, "");
}

TEST_F(Navigation, DeleteDoesNothingWithoutADocumentFile) {
    const std::string folder = ScratchFolder("delete-none");
    MakePictureFolder(folder);
    const auto before = AllNames(folder);
    AppState& app = App();
    app.settings.confirmDelete = 0;
    // The start-up picture; a pasted picture; a folder as the document path.
    Start(folder, "b.bmp");
    app.startupPictureShown = true;
    Command(10010);
    app.startupPictureShown = false;
    app.documentPath[0] = '\0';
    Command(10010);
    lumora::SetDocument(app, (folder + "\\inner.bmp").c_str());
    Command(10010);
    EXPECT_EQ(AllNames(folder), before);
    EXPECT_TRUE(FileExists(folder + "\\inner.bmp\\deep.bmp"));
}

TEST(FolderScan, DepthFirstInEnumerationOrder) {
    const std::string root = ScratchFolder("scan");
    SaveBmp(TaggedImage(4, 4, 24, 1), root + "\\1.bmp");
    CreateDirectoryA((root + "\\sub").c_str(), nullptr);
    SaveBmp(TaggedImage(4, 4, 24, 2), root + "\\sub\\2.BMP");
    WriteBytes(root + "\\sub\\skip.txt", "x");
    SaveBmp(TaggedImage(4, 4, 24, 3), root + "\\3.bmp");
    WriteBytes(root + "\\4.tiff", "not decoded, but a picture by name");

    // The expected lists, walked the same way with FindFirstFile here.
    std::vector<std::string> flat, deep;
    for (const WIN32_FIND_DATAA& e : Enumerate(root)) {
        const std::string name = e.cFileName;
        if (name == "." || name == "..") continue;
        if (IsDirectory(e)) {
            for (const std::string& inner : PicturesInOrder(root + "\\" + name))
                deep.push_back(root + "\\" + name + "\\" + inner);
        } else if (lumora::IsPictureName(name.c_str(), Extensions())) {
            flat.push_back(root + "\\" + name);
            deep.push_back(root + "\\" + name);
        }
    }
    ASSERT_EQ(flat.size(), 3u);
    ASSERT_EQ(deep.size(), 4u);

    std::vector<std::string> found;
    lumora::ScanFolder(root.c_str(), found, false, Extensions());
    EXPECT_EQ(found, flat);
    found.clear();
    lumora::ScanFolder((root + "\\").c_str(), found, true, Extensions());
    EXPECT_EQ(found, deep);
    // Appends to what the list holds; a missing folder adds nothing.
    lumora::ScanFolder((root + "\\nowhere").c_str(), found, true, Extensions());
    EXPECT_EQ(found.size(), 4u);
}
